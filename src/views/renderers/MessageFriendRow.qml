pragma ComponentBehavior: Bound
import QtQuick
import Kelvaro

// A friend in the messages form's recipient drop-down: the friend's name on one line. Behaviour
// lives in MessageFriendRowBase; this file draws the line and forwards the tap as picked().
MessageFriendRowBase {
    id: row
    objectName: "messageFriendRow"

    // The drop-down's model: the friendship record and its place.
    required property var modelData
    required property int index
    property bool selected: false
    property bool hovered: hover.hovered
    signal picked()

    friendship: modelData
    implicitHeight: 52
    height: implicitHeight
    rowState: selected ? "selected" : hovered ? "hovered" : "normal"

    Accessible.role: Accessible.ListItem
    Accessible.name: label
    Accessible.selected: selected
    Accessible.onPressAction: row.picked()

    Rectangle {
        anchors.fill: parent
        color: row.rowState === "hovered" ? Theme.surfaceSoft : Theme.surface
    }
    Text {
        anchors.fill: parent
        leftPadding: 18
        rightPadding: 18
        text: row.label
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: row.textColor
        font.family: Theme.fontFamily
        font.pixelSize: 19
        Accessible.ignored: true
    }
    HoverHandler {
        id: hover
    }
    TapHandler {
        onTapped: row.picked()
    }
}

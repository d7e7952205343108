import QtQuick
import Kelvaro

// A one-line row of a drop-down list. Behaviour (the states and their colour) lives in
// DropDownListRowBase; this file draws the line and forwards the tap as picked().
DropDownListRowBase {
    id: row
    objectName: "dropDownListRow"

    property bool selected: false
    property bool hovered: hover.hovered
    signal picked()

    implicitHeight: 52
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

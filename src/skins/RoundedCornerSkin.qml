import QtQuick
import Kelvaro

// The container skin of framed panels: a rounded rectangle behind the content. Children go
// into contentGroup, inset by padding. Its two states, "normal" and "disabled", change nothing.
Item {
    id: container
    default property alias content: contentGroupItem.data
    readonly property Rectangle background: backgroundItem
    readonly property Item contentGroup: contentGroupItem
    property real padding: 24
    property real radius: Theme.radius
    property color colour: Theme.surface
    property color borderColour: Theme.line

    implicitWidth: contentGroupItem.childrenRect.width + 2 * padding
    implicitHeight: contentGroupItem.childrenRect.height + 2 * padding

    state: enabled ? "normal" : "disabled"
    states: [
        State { name: "normal" },
        State { name: "disabled" }
    ]

    // A soft shadow under the panel.
    Rectangle {
        anchors.fill: backgroundItem
        anchors.topMargin: 6
        anchors.bottomMargin: -6
        anchors.leftMargin: 2
        anchors.rightMargin: 2
        radius: container.radius
        color: "#1A2B1060"
    }
    Rectangle {
        id: backgroundItem
        objectName: "background"
        anchors.fill: parent
        radius: container.radius
        color: container.colour
        border.width: 1
        border.color: container.borderColour
    }
    Item {
        id: contentGroupItem
        objectName: "contentGroup"
        anchors.fill: parent
        anchors.margins: container.padding
    }
}

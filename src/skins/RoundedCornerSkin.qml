import QtQuick
import Kelvaro

// The container skin of framed panels: a rounded rectangle behind the content. Children go
// into contentGroup, inset by padding. Its two states, "normal" and "disabled", change nothing.
Item {
    id: container
    default property alias content: contentGroupItem.data
    readonly property RoundedShape background: backgroundItem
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

    // The panel and its soft shadow, drawn as one shared picture.
    RoundedShape {
        id: backgroundItem
        objectName: "background"
        anchors.fill: parent
        radius: container.radius
        color: container.colour
        borderWidth: 1
        borderColor: container.borderColour
        shadowColor: "#1A2B1060"
        shadowOffset: 6
        shadowInset: 2
    }
    Item {
        id: contentGroupItem
        objectName: "contentGroup"
        anchors.fill: parent
        anchors.margins: container.padding
    }
}

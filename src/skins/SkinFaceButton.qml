import QtQuick
import Kelvaro

// Skins with a plain face behind the icon and the label.
ButtonSkin {
    id: control
    property color faceColour: Theme.violet
    property real radius: height / 2
    readonly property Rectangle face: faceItem
    readonly property SkinIcon iconDisplay: content.iconDisplay
    readonly property Text labelDisplay: content.labelDisplay

    background: Item {
        // A soft drop under the face; it dims with the face.
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: -4
            radius: control.radius
            color: Theme.fade(Qt.darker(control.faceColour, 1.6), 0.22)
            opacity: faceItem.opacity
        }
        Rectangle {
            id: faceItem
            objectName: "face"
            anchors.fill: parent
            radius: control.radius
            color: control.faceColour
            opacity: control.skinState.faceOpacity
        }
    }
    contentItem: SkinContent {
        id: content
        host: control
    }
}

import QtQuick
import Kelvaro

// Skins with a plain face behind the icon and the label.
ButtonSkin {
    id: control
    property color faceColour: Theme.violet
    property real radius: height / 2
    readonly property RoundedShape face: faceItem
    readonly property SkinIcon iconDisplay: content.iconDisplay
    readonly property Text labelDisplay: content.labelDisplay

    // The face and its soft drop in one shared picture; the drop dims with the face.
    background: RoundedShape {
        id: faceItem
        objectName: "face"
        radius: control.radius
        color: control.faceColour
        shadowColor: Theme.fade(Qt.darker(control.faceColour, 1.6), 0.22)
        shadowOffset: 4
        opacity: control.skinState.faceOpacity
    }
    contentItem: SkinContent {
        id: content
        host: control
    }
}

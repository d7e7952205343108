import QtQuick
import Kelvaro

// Skins drawn as a background fill, with a stroke where the skin has one.
ButtonSkin {
    id: control
    property color fillColour: Theme.surface
    property color strokeColour: "transparent"
    property real strokeWidth: 0
    property real radius: height / 2
    readonly property RoundedShape fill: fillItem
    readonly property RoundedShape stroke: strokeItem
    readonly property SkinIcon iconDisplay: content.iconDisplay
    readonly property Text labelDisplay: content.labelDisplay

    labelColour: Theme.violet

    background: Item {
        RoundedShape {
            id: fillItem
            objectName: "fill"
            anchors.fill: parent
            radius: control.radius
            color: control.fillColour
            opacity: control.skinState.fillOpacity
        }
        RoundedShape {
            id: strokeItem
            objectName: "stroke"
            anchors.fill: parent
            radius: control.radius
            color: "transparent"
            visible: control.strokeWidth > 0
            borderWidth: control.strokeWidth
            borderColor: control.strokeColour
            opacity: control.skinState.strokeOpacity
        }
    }
    contentItem: SkinContent {
        id: content
        host: control
    }
}

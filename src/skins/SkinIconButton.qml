import QtQuick
import Kelvaro

// Skins that are their icon alone: the fill is transparent and only gives the tap area.
ButtonSkin {
    id: control
    readonly property Rectangle fill: fillItem
    readonly property SkinIcon iconDisplay: iconItem

    padding: 8
    iconColour: Theme.ink
    iconSize: 36

    background: Rectangle {
        id: fillItem
        objectName: "fill"
        color: Theme.ink
        opacity: control.skinState.fillOpacity
    }
    contentItem: Item {
        implicitWidth: iconItem.implicitWidth
        implicitHeight: iconItem.implicitHeight
        SkinIcon {
            id: iconItem
            objectName: "iconDisplay"
            anchors.centerIn: parent
            name: control.icon.name
            source: control.icon.source
            colour: control.iconColour
            size: control.iconSize
            opacity: control.skinState.iconOpacity
        }
    }
}

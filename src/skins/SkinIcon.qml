import QtQuick
import Kelvaro

// A skin's icon: a Material icon by name (its ligature), or a picture when a source is given.
Item {
    id: iconItem
    property string name
    property url source
    property color colour: Theme.onColour
    property real size: 30

    visible: name.length > 0 || source.toString().length > 0
    implicitWidth: visible ? size : 0
    implicitHeight: visible ? size : 0

    Text {
        anchors.centerIn: parent
        visible: iconItem.source.toString().length === 0
        text: iconItem.name
        color: iconItem.colour
        font.family: Theme.iconFamily
        font.pixelSize: iconItem.size
    }
    Image {
        anchors.fill: parent
        visible: iconItem.source.toString().length > 0
        source: iconItem.source
        sourceSize: Qt.size(iconItem.size * Units.dp * 2, iconItem.size * Units.dp * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}

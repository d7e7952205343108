import QtQuick
import Kelvaro

// The icon left of the label, centred in the button; shared by the skins that show both.
Item {
    id: content
    required property ButtonSkin host
    property bool rich: false
    readonly property SkinIcon iconDisplay: iconItem
    readonly property Text labelDisplay: labelItem

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(iconItem.implicitHeight, labelItem.implicitHeight)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: iconItem.visible && labelItem.visible ? content.host.spacing : 0

        SkinIcon {
            id: iconItem
            anchors.verticalCenter: parent.verticalCenter
            name: content.host.icon.name
            source: content.host.icon.source
            colour: content.host.iconColour
            size: content.host.iconSize
            opacity: content.host.skinState.iconOpacity
        }
        Text {
            id: labelItem
            objectName: "labelDisplay"
            anchors.verticalCenter: parent.verticalCenter
            visible: text.length > 0
            width: Math.min(implicitWidth, Math.max(0, content.width - (iconItem.visible ? iconItem.width + row.spacing : 0)))
            text: content.host.text
            textFormat: content.rich ? Text.StyledText : Text.PlainText
            font: content.host.font
            color: content.host.labelColour
            opacity: content.host.skinState.labelOpacity
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}

import QtQuick
import Kelvaro

// The messages button of the main navigator: its icon with a badge. The screen gives the
// badge's text and says when it shows.
SkinIconButton {
    id: control
    kind: ButtonSkinState.IconNotif
    icon.name: "notifications"

    property string badgeText
    property bool badgeVisible: badgeText.length > 0
    readonly property Item badge: badgeItem
    readonly property Text badgeLabel: badgeLabelItem

    Rectangle {
        id: badgeItem
        objectName: "badge"
        visible: control.badgeVisible
        z: 2
        height: 24
        width: Math.max(height, badgeLabelItem.implicitWidth + 12)
        radius: height / 2
        color: Theme.coral
        border.width: 2
        border.color: "#FFFFFF"
        x: control.width / 2 + 4
        y: 2

        Text {
            id: badgeLabelItem
            objectName: "badgeLabel"
            anchors.centerIn: parent
            text: control.badgeText
            textFormat: Text.PlainText
            color: "#FFFFFF"
            font.family: Theme.fontFamily
            font.bold: true
            font.pixelSize: 14
        }
    }
}

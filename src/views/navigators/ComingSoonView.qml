import QtQuick
import Kelvaro

// Stands in on the main navigator's stack for a screen the application does not have yet.
BaseView {
    id: view
    objectName: "comingSoonView"
    readonly property string screenType: viewData ? viewData.view : ""

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 80
        spacing: 16

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "hourglass_empty"
            font.family: Theme.iconFamily
            font.pixelSize: 72
            color: Theme.violetLight
        }
        Text {
            objectName: "labelComingSoon"
            width: parent.width
            text: "Cet écran sera bientôt disponible."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.inkSoft
            font.family: Theme.fontFamily
            font.pixelSize: Theme.textSize
        }
    }
}

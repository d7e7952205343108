import QtQuick
import Kelvaro

// The start screen's reason and second try when the service is out of reach. In a file of its
// own, read only then: the start screen itself uses no control, so reading it ahead needs no
// control types.
Column {
    id: panel
    objectName: "errorPanel"
    property string error
    property string retryLabel
    signal retry()

    spacing: 24

    Text {
        objectName: "labelError"
        width: parent.width
        text: panel.error
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.onColour
        font.family: Theme.fontFamily
        font.pixelSize: Theme.textSize
    }

    ButtonSkinBannier {
        objectName: "btnRetry"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 260
        height: 64
        text: panel.retryLabel
        icon.name: "refresh"
        onClicked: panel.retry()
    }
}

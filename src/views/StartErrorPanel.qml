import QtQuick
import Kelvaro

// The start screen's reason and second try when the service is out of reach, and the tools that
// work without it: the calculator and the Atelier. In a file of its own, read only then: the start
// screen itself uses no control, so reading it ahead needs no control types.
Column {
    id: panel
    objectName: "errorPanel"
    property string error
    property string retryLabel
    signal retry()
    signal openCalculator()
    signal openAtelier()

    // The second try first: it is what the member came for.
    Component.onCompleted: btnRetry.forceActiveFocus()

    spacing: 18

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
        id: btnRetry
        objectName: "btnRetry"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 260
        height: 64
        text: panel.retryLabel
        icon.name: "refresh"
        Keys.onReturnPressed: activate()
        Keys.onEnterPressed: activate()
        onClicked: panel.retry()
    }

    Text {
        objectName: "labelOffline"
        width: parent.width
        text: Lang.r("start_offline")
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.onColour
        font.family: Theme.fontFamily
        font.pixelSize: Theme.smallTextSize
    }

    // Side by side when both fit, one above the other on a narrow screen.
    Flow {
        id: tools
        anchors.horizontalCenter: parent.horizontalCenter
        readonly property real half: Math.min(220, (panel.width - spacing) / 2)
        readonly property bool stacked: half < 180
        width: stacked ? Math.min(panel.width, 260) : 2 * half + spacing
        spacing: 14

        ButtonSkinText2 {
            objectName: "btnOfflineCalculator"
            width: tools.stacked ? tools.width : tools.half
            height: 56
            text: Lang.r("calculatrice")
            icon.name: "calculate"
            iconSize: 22
            font.pixelSize: 18
            Keys.onReturnPressed: activate()
            Keys.onEnterPressed: activate()
            onClicked: panel.openCalculator()
        }
        ButtonSkinText2 {
            objectName: "btnOfflineAtelier"
            width: tools.stacked ? tools.width : tools.half
            height: 56
            text: Lang.r("mix_btn_atelier")
            icon.name: "science"
            iconSize: 22
            font.pixelSize: 18
            Keys.onReturnPressed: activate()
            Keys.onEnterPressed: activate()
            onClicked: panel.openAtelier()
        }
    }
}

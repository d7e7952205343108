import QtQuick
import Kelvaro

// The calculator screen on its own, under a bar with "Retour" and the title of the panel on view.
// Behaviour lives in DeviceToolsViewBase and CalculatorViewBase; this file lays them out.
DeviceToolsViewBase {
    id: view
    objectName: "deviceToolsView"
    panel: tools.panel

    Rectangle {
        id: topBar
        objectName: "topBar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 84
        color: Theme.violetDeep

        ButtonSkinIcon {
            id: btnBack
            objectName: "btnBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            icon.name: "arrow_back"
            accessibleName: Lang.r("calc_btn_return")
            iconColour: Theme.onColour
            focus: true
            Keys.onReturnPressed: activate()
            Keys.onEnterPressed: activate()
            onClicked: view.back()
        }

        Text {
            objectName: "labelTitle"
            anchors.left: btnBack.right
            anchors.right: parent.right
            anchors.leftMargin: 8
            anchors.rightMargin: btnBack.width + 16
            anchors.verticalCenter: parent.verticalCenter
            text: view.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            color: Theme.onColour
            font.family: Theme.fontFamily
            font.pixelSize: Theme.titleSize
            font.bold: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    CalculatorView {
        id: tools
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        Component.onCompleted: if (view.openingPanel === "atelier") showAtelier()
    }

    Keys.onEscapePressed: view.back()
}

import QtQuick
import Kelvaro

// A newer version is out: the member is told to update; nothing here can be operated.
UpdateViewBase {
    id: view
    objectName: "updateView"

    // The artwork from kept rasters, as on the start screen: no SVG drawn when the screen comes.
    SvgBackground {
        anchors.fill: parent
        source: "qrc:/assets/images/background-start.svg"
    }

    SvgBackground {
        id: logo
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: label.top
        anchors.bottomMargin: 48
        width: Math.min(parent.width * 0.6, 300)
        height: width * 140 / 360
        source: "qrc:/assets/images/logo.svg"
    }

    Text {
        id: label
        objectName: "labelUpdate"
        anchors.centerIn: parent
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        width: parent.width - 80
        text: view.message
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.onColour
        font.family: Theme.fontFamily
        font.pixelSize: Theme.textSize
        font.bold: true
    }
}

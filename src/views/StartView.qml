import QtQuick
import Kelvaro

// The start screen: the artwork while the application starts. When the service cannot be
// reached it says so and offers to try again, and the calculator and the Atelier meanwhile;
// otherwise nothing here can be operated.
StartViewBase {
    id: view
    objectName: "startView"

    // Rasterised once per size and kept: the artwork is there for the first frame.
    SvgBackground {
        id: background
        objectName: "background"
        anchors.fill: parent
        source: "qrc:/assets/images/background-start.svg"
    }

    // From the kept raster too: drawing the logo's SVG would hold the first frame back.
    SvgBackground {
        id: logo
        objectName: "logo"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        // Higher up when the reason and the tools need the room below.
        anchors.verticalCenterOffset: view.error.length > 0 ? -parent.height * 0.3 : -60
        width: Math.min(parent.width * 0.75, 360)
        height: width * 140 / 360
        source: "qrc:/assets/images/logo.svg"
    }

    // Busy: a turning ring under the logo.
    Item {
        id: busyIndicator
        objectName: "busyIndicator"
        visible: view.busy
        Accessible.role: Accessible.Animation
        Accessible.name: Lang.r("loading")
        Accessible.ignored: !visible
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: logo.bottom
        anchors.topMargin: 60
        width: 56
        height: 56

        Text {
            anchors.centerIn: parent
            text: "autorenew"
            font.family: Theme.iconFamily
            font.pixelSize: 56
            color: Theme.onColour
            RotationAnimator on rotation {
                running: busyIndicator.visible
                from: 0
                to: 360
                duration: 1200
                loops: Animation.Infinite
            }
        }
    }

    // Out of reach: the reason and a second try, built when the reason comes. By file name, so
    // that reading this screen does not read the panel's control types.
    Loader {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: logo.bottom
        anchors.topMargin: 24
        width: parent.width - 64
        active: view.error.length > 0
        source: "StartErrorPanel.qml"
        onLoaded: {
            item.error = Qt.binding(() => view.error);
            item.retryLabel = Qt.binding(() => view.retryLabel);
            item.retry.connect(view.retry);
            item.openCalculator.connect(view.openCalculator);
            item.openAtelier.connect(view.openAtelier);
        }
    }
}

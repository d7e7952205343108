import QtQuick
import Kelvaro

// A turning ring: something is on its way. Shown only while running; a screen reader finds it
// as a busy indicator named "Chargement…".
Item {
    id: ring
    property bool running: false
    width: 44
    height: 44
    visible: running

    Accessible.role: Accessible.Animation
    Accessible.name: Lang.r("loading")
    Accessible.ignored: !running

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.surface
        border.width: 1
        border.color: Theme.line
    }
    Text {
        anchors.centerIn: parent
        text: "autorenew"
        font.family: Theme.iconFamily
        font.pixelSize: 30
        color: Theme.violet
        Accessible.ignored: true
        RotationAnimator on rotation {
            running: ring.running && ring.visible
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}

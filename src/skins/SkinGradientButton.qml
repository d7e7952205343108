import QtQuick
import Kelvaro

// The connection screen's skins: a vertical gradient of two stops behind the icon and a
// rich-text label (the language file's texts for these buttons carry <b> runs).
ButtonSkin {
    id: control
    property color topColour: Theme.violetLight
    property color bottomColour: Theme.violet
    property real radius: height / 2
    readonly property GradientStop gradientTop: topStop
    readonly property GradientStop gradientBottom: bottomStop
    readonly property SkinIcon iconDisplay: content.iconDisplay
    readonly property Text labelDisplay: content.labelDisplay

    font.bold: false

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: -4
            radius: control.radius
            color: Theme.fade(Qt.darker(control.bottomColour, 1.6), 0.22 * control.skinState.gradientOpacity)
        }
        Rectangle {
            objectName: "gradientFill"
            anchors.fill: parent
            radius: control.radius
            gradient: Gradient {
                GradientStop {
                    id: topStop
                    position: 0
                    color: Theme.fade(control.topColour, control.skinState.gradientOpacity)
                }
                GradientStop {
                    id: bottomStop
                    position: 1
                    color: Theme.fade(control.bottomColour, control.skinState.gradientOpacity)
                }
            }
        }
    }
    contentItem: SkinContent {
        id: content
        host: control
        rich: true
    }
}

import QtQuick
import QtQuick.Templates as T
import Kelvaro

// The base of every button skin: the button is its own host. It switches the skin's
// interaction state ("up", "over", "down", "disabled") from its own flags, and the skin's parts
// take their opacities from skinState. The screens set text, icon.name (a Material icon) or
// icon.source, and enabled.
T.AbstractButton {
    id: control

    property int kind: ButtonSkinState.Calc
    readonly property ButtonSkinState skinState: skinStateModel
    property color labelColour: Theme.onColour
    property color iconColour: labelColour
    property real iconSize: 30

    hoverEnabled: true
    padding: 14
    spacing: 10
    font.family: Theme.fontFamily
    font.pixelSize: Theme.textSize
    font.bold: true

    implicitWidth: Math.max(skinStateModel.minWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: skinStateModel.fixedHeight > 0
                    ? skinStateModel.fixedHeight
                    : Math.max(skinStateModel.minHeight, implicitContentHeight + topPadding + bottomPadding)

    opacity: skinStateModel.skinOpacity
    state: !enabled ? "disabled" : down ? "down" : hovered ? "over" : "up"
    states: [
        State { name: "up" },
        State { name: "over" },
        State { name: "down" },
        State { name: "disabled" }
    ]

    ButtonSkinState {
        id: skinStateModel
        kind: control.kind
        state: control.state
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}

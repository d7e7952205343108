import QtQuick
import QtQuick.Templates as T
import Kelvaro

// The base of every button skin: the button is its own host. It switches the skin's
// interaction state ("up", "over", "down", "disabled") from its own flags, and the skin's parts
// take their opacities from skinState. The screens set text, icon.name (a Material icon) or
// icon.source, and enabled.
//
// Every skin is a button to a screen reader: it is named by its caption without markup, or by
// accessibleName where the button is an icon alone ("Publier", "Retour"), described by
// accessibleDescription where a state matters, and its press action does what a tap does
// (nothing while the button is disabled).
T.AbstractButton {
    id: control

    property int kind: ButtonSkinState.Calc
    readonly property ButtonSkinState skinState: skinStateModel
    property color labelColour: Theme.onColour
    property color iconColour: labelColour
    property real iconSize: 30
    property string accessibleName: Lang.plain(text)
    property string accessibleDescription: ""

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

    Accessible.role: checkable ? Accessible.CheckBox : Accessible.Button
    Accessible.name: accessibleName
    Accessible.description: accessibleDescription
    Accessible.onPressAction: control.activate()
    Accessible.onToggleAction: control.activate()

    // A tap's effect, for the press action: a disabled button does nothing.
    function activate() {
        if (!enabled)
            return
        if (checkable)
            toggle()
        clicked()
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}

import QtQuick
import Kelvaro

// A banner button: light fill, violet outline, icon and label.
SkinFillButton {
    kind: ButtonSkinState.Bannier
    fillColour: Theme.surface
    strokeColour: Theme.violet
    strokeWidth: 2
    labelColour: Theme.violet
    radius: 12
}

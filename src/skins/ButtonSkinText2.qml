import QtQuick
import Kelvaro

// A plain text button on a light fill.
SkinFillButton {
    kind: ButtonSkinState.Text2
    fillColour: Theme.surfaceSoft
    labelColour: Theme.violet
}

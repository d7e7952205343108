import QtQuick
import Kelvaro

// A text button with a white outline, for dark backgrounds.
SkinFillButton {
    kind: ButtonSkinState.Text
    fillColour: Theme.violet
    strokeColour: "#FFFFFF"
    strokeWidth: 2
    labelColour: Theme.onColour
}

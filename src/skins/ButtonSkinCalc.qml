import QtQuick
import Kelvaro

// The calculator's buttons.
SkinFaceButton {
    kind: ButtonSkinState.Calc
    faceColour: Theme.mint
    font.pixelSize: 24
    font.letterSpacing: 0.5
}

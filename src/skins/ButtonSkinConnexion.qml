import QtQuick
import Kelvaro

// The buttons of the connection screen's forms.
SkinFaceButton {
    kind: ButtonSkinState.Connexion
    faceColour: Theme.violet
}

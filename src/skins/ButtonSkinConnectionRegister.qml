import QtQuick
import Kelvaro

// Registration by e-mail on the connection screen.
SkinGradientButton {
    kind: ButtonSkinState.ConnectionRegister
    icon.name: "person_add"
    topColour: "#3FE0BD"
    bottomColour: Theme.mintDeep
}

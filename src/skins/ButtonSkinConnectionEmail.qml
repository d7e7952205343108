import QtQuick
import Kelvaro

// Sign-in by e-mail on the connection screen.
SkinGradientButton {
    kind: ButtonSkinState.ConnectionEmail
    icon.name: "mail"
    topColour: Theme.violetLight
    bottomColour: Theme.violet
}

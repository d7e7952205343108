import QtQuick
import Kelvaro

// Facebook sign-in on the connection screen.
SkinGradientButton {
    kind: ButtonSkinState.ConnectionFacebook
    icon.name: "facebook"
    topColour: Theme.facebook
    bottomColour: Theme.facebookDeep
}

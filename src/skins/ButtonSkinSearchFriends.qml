import QtQuick
import Kelvaro

// Friendship button of a person row: already friends (does nothing when tapped).
SkinFaceButton {
    kind: ButtonSkinState.SearchFriends
    icon.name: "how_to_reg"
    faceColour: Theme.mint
}

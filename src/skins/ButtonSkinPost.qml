import QtQuick
import Kelvaro

// The small buttons of a post (like, comment, share).
SkinFaceButton {
    kind: ButtonSkinState.Post
    faceColour: Theme.violet
    padding: 6
    iconSize: 20
    font.pixelSize: Theme.smallTextSize
}

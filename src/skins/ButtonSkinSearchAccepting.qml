import QtQuick
import Kelvaro

// Friendship button of a person row: the other member asked, tap to accept.
SkinFillButton {
    kind: ButtonSkinState.SearchAccepting
    icon.name: "group_add"
    fillColour: Theme.amber
    labelColour: Theme.ink
}

import QtQuick
import Kelvaro

// Friendship button of a person row: not friends, tap to ask.
SkinFillButton {
    kind: ButtonSkinState.SearchNotFriends
    icon.name: "person_add"
    fillColour: Theme.violet
    labelColour: Theme.onColour
}

import QtQuick
import Kelvaro

// Friendship button of a person row: request sent, waiting (does nothing when tapped).
SkinFillButton {
    kind: ButtonSkinState.SearchWaiting
    icon.name: "hourglass_top"
    fillColour: Theme.line
    labelColour: Theme.inkSoft
}

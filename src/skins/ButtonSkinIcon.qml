import QtQuick
import Kelvaro

// A button that is its icon alone (frame buttons).
SkinIconButton {
    kind: ButtonSkinState.Icon
}

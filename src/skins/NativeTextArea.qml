import QtQuick
import Kelvaro

// The multi-line text entry of the forms: a scrolling text block that follows `parentScroller`
// (the screen's Flickable) and the soft keyboard, so its text field stays where it is drawn.
NativeTextAreaBase {
    id: area

    property alias text: field.text
    property alias prompt: field.prompt
    property alias accessibleName: field.accessibleName
    readonly property alias editor: field.editor

    implicitWidth: field.implicitWidth
    implicitHeight: field.implicitHeight
    skin: field

    ScrollingNativeTextInputSkin {
        id: field
        objectName: "areaSkin"
        anchors.fill: parent
        multiline: true
    }
}

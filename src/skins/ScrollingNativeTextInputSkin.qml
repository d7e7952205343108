import QtQuick
import Kelvaro

// A text input whose text scrolls inside its frame: one line that scrolls sideways, or with
// `multiline` a block that scrolls up and down. The caption is the prompt shown while the
// field is empty, and the field's accessible name. Text is plain text, never markup.
// Placement lives in ScrollingNativeTextInputSkinBase.
ScrollingNativeTextInputSkinBase {
    id: skin

    property alias text: editor.text
    property string prompt
    // Read by screen readers; the prompt when not set.
    property string accessibleName: prompt
    readonly property alias editor: editor
    readonly property bool editing: editor.activeFocus

    signal edited()

    implicitWidth: 300
    implicitHeight: multiline ? 200 : 58
    paddingLeft: 18
    paddingRight: 18
    paddingTop: multiline ? 22 : 14
    paddingBottom: multiline ? 12 : 14
    fontSize: 19
    textItem: display
    promptItem: promptText

    Rectangle {
        anchors.fill: parent
        radius: Theme.fieldRadius
        color: editor.activeFocus ? "#FFFFFF" : Theme.surfaceSoft
        border.width: editor.activeFocus ? 2 : 1
        border.color: editor.activeFocus ? Theme.violet : Theme.line
    }

    // Tapping anywhere in the frame types in the field.
    TapHandler {
        onTapped: editor.forceActiveFocus()
    }

    Flickable {
        id: display
        objectName: "textDisplay"
        // One line tall; several lines fill the inside (see the skin's layout).
        implicitHeight: editor.contentHeight
        clip: true
        contentWidth: skin.multiline ? width : Math.max(width, editor.implicitWidth)
        contentHeight: Math.max(height, editor.implicitHeight)
        flickableDirection: skin.multiline ? Flickable.VerticalFlick : Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: skin.multiline ? contentHeight > height : contentWidth > width

        // Keeps the cursor in view as the member types past the edge.
        function ensureVisible(r) {
            if (contentX >= r.x)
                contentX = r.x
            else if (contentX + width <= r.x + r.width)
                contentX = r.x + r.width - width
            if (contentY >= r.y)
                contentY = r.y
            else if (contentY + height <= r.y + r.height)
                contentY = r.y + r.height - height
        }

        TextEdit {
            id: editor
            objectName: "editor"
            width: skin.multiline ? display.width : Math.max(display.width, implicitWidth)
            height: skin.multiline ? implicitHeight : display.height
            // The display is lifted by half the font size; the text goes back down by as much.
            topPadding: skin.fontSize / 2
            verticalAlignment: skin.multiline ? TextEdit.AlignTop : TextEdit.AlignVCenter
            textFormat: TextEdit.PlainText
            wrapMode: skin.multiline ? TextEdit.Wrap : TextEdit.NoWrap
            color: Theme.ink
            selectionColor: Theme.violetLight
            selectedTextColor: "#FFFFFF"
            selectByMouse: true
            persistentSelection: false
            font.family: Theme.fontFamily
            font.pixelSize: skin.fontSize > 0 ? skin.fontSize : Theme.textSize
            onCursorRectangleChanged: display.ensureVisible(cursorRectangle)
            onTextChanged: {
                // One line: a pasted line break becomes a space.
                if (!skin.multiline && /[\r\n\u2029\u2028]/.test(text)) {
                    const at = cursorPosition
                    text = text.replace(/[\r\n\u2029\u2028]+/g, " ")
                    cursorPosition = Math.min(at, length)
                }
            }
            onEditingFinished: skin.edited()
            Keys.onReturnPressed: event => event.accepted = !skin.multiline
            Keys.onEnterPressed: event => event.accepted = !skin.multiline

            Accessible.role: Accessible.EditableText
            Accessible.name: skin.accessibleName
            Accessible.multiLine: skin.multiline
        }
    }

    Text {
        id: promptText
        objectName: "prompt"
        visible: editor.length === 0 && editor.preeditText.length === 0
        text: skin.prompt
        textFormat: Text.PlainText
        elide: Text.ElideRight
        wrapMode: skin.multiline ? Text.WordWrap : Text.NoWrap
        color: Theme.inkSoft
        font.family: Theme.fontFamily
        font.pixelSize: skin.fontSize > 0 ? skin.fontSize : Theme.textSize
        Accessible.ignored: true
    }
}

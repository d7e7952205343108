pragma ComponentBehavior: Bound
import QtQuick
import Kelvaro

// One timeline entry: the picture, the text group of its kind, and the answer and delete
// buttons (a delete is asked first). Behaviour lives in MessageRowBase; this file lays the row out and forwards the taps.
MessageRowBase {
    id: row
    objectName: "messageRow"
    // An item of its list to a screen reader; its buttons are pressable inside it.
    Accessible.role: Accessible.ListItem
    Accessible.name: row.headline
    Accessible.description: row.when

    // The model's roles: the entry, its id and its place.
    required timeline
    required property real timelineId
    required index

    implicitHeight: Math.max(picture.height, texts.implicitHeight) + 28

    ConfirmDialog {
        id: confirm
        onConfirmed: row.confirmDelete()
        onCancelled: row.cancelDelete()
    }

    // Odd rows on the band, even rows on the screen's ground.
    Rectangle {
        objectName: "band"
        anchors.fill: parent
        visible: row.banded
        color: row.myBGColor
    }

    RoundedShape {
        id: picture
        objectName: "picture"
        x: 14
        y: 14
        width: 64
        height: 64
        radius: row.avatarKind ? 32 : 12
        visible: row.hasImage
        color: Theme.fade(Theme.violetLight, 0.25)

        // The built-in default avatar until the member's own has arrived.
        Text {
            anchors.centerIn: parent
            visible: row.bitmapImage.length === 0
            text: row.avatarKind ? "person" : "image"
            font.family: Theme.iconFamily
            font.pixelSize: 42
            color: Theme.violet
        }
        Image {
            objectName: "bitmapImage"
            anchors.fill: parent
            visible: row.bitmapImage.length > 0
            source: row.bitmapImage
            sourceSize: Qt.size(64 * Units.dp * 2, 64 * Units.dp * 2)
            // Cropped to its box by itself: no clip, which would split the list's drawing batches.
            fillMode: Image.PreserveAspectCrop
            // Scaled off the UI thread: a row shown while its list moves costs no frame.
            asynchronous: true
            smooth: true
        }
    }

    // The text group; a tap opens what the entry is about, where it is about something.
    Column {
        id: texts
        objectName: "textGroup"
        anchors.left: picture.right
        anchors.leftMargin: 14
        anchors.right: buttons.left
        anchors.rightMargin: 8
        y: 14
        spacing: 4

        Accessible.role: row.openable ? Accessible.Button : Accessible.StaticText
        Accessible.name: [row.headline, row.subject, row.body].filter(t => t.length > 0).join(". ")
        Accessible.description: row.when
        Accessible.onPressAction: row.open()

        Text {
            objectName: "labelHeadline"
            width: parent.width
            text: row.headline
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Theme.ink
            font.family: Theme.fontFamily
            font.pixelSize: 19
            font.bold: true
        }
        Text {
            objectName: "labelSubject"
            width: parent.width
            visible: text.length > 0
            text: row.subject
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.violetDeep
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.bold: true
        }
        Text {
            objectName: "labelBody"
            width: parent.width
            visible: text.length > 0
            text: row.body
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: Theme.ink
            font.family: Theme.fontFamily
            font.pixelSize: 17
        }
        Text {
            objectName: "labelDate"
            width: parent.width
            text: row.when
            textFormat: Text.PlainText
            color: Theme.inkSoft
            font.family: Theme.fontFamily
            font.pixelSize: Theme.smallTextSize
        }

        TapHandler {
            enabled: row.openable
            onTapped: row.open()
        }
    }

    Column {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 10
        spacing: 2

        ButtonSkinPost {
            objectName: "buttonAnswer"
            width: 44
            height: 44
            visible: row.answer
            icon.name: "reply"
            accessibleName: row.answerLabel
            onClicked: row.answerMessage()
        }
        ButtonSkinPost {
            objectName: "buttonDelete"
            width: 44
            height: 44
            icon.name: "delete_outline"
            accessibleName: row.deleteLabel
            onClicked: confirm.open(row.askDelete())
        }
    }
}

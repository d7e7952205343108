pragma ComponentBehavior: Bound
import QtQuick
import Kelvaro

// One recipe found by a search: photo, title, the start of its text and its author. Behaviour
// lives in SearchReceiptRowBase; this file lays the row out. The list sets `node` and
// `selected`, and gets `chosen()` when the row is tapped or pressed through a screen reader.
SearchReceiptRowBase {
    id: row
    objectName: "searchReceiptRow"

    // The model's roles: the recipe record and its id.
    required node
    required property real nodeId
    required property int index
    // The list's selection highlight.
    property bool selected: false

    signal chosen()

    implicitHeight: 124

    Accessible.role: Accessible.Button
    Accessible.name: row.accessibleName
    Accessible.description: row.accessibleDescription
    Accessible.onPressAction: row.chosen()

    RoundedCornerSkin {
        id: card
        objectName: "card"
        x: 14
        y: 7
        width: row.width - 28
        height: row.height - 14
        padding: 12
        // The list's selection.
        colour: row.selected ? Theme.surfaceSoft : Theme.surface
        borderColour: row.selected ? Theme.violet : Theme.line

        RoundedShape {
            id: photoFrame
            objectName: "photoFrame"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 86
            height: 86
            radius: 14
            color: Theme.fade(Theme.violetLight, 0.18)

            // No photo, or not there yet: the recipe's icon.
            Text {
                anchors.centerIn: parent
                visible: row.photoSource.length === 0
                text: "local_drink"
                font.family: Theme.iconFamily
                font.pixelSize: 44
                color: Theme.violetLight
                Accessible.ignored: true
            }
            Image {
                objectName: "picture"
                anchors.fill: parent
                visible: row.photoSource.length > 0
                source: row.photoSource
                sourceSize: Qt.size(86 * Units.dp * 2, 86 * Units.dp * 2)
                // Cropped to its box by itself: no clip, which would split the list's drawing batches.
                fillMode: Image.PreserveAspectCrop
                // Scaled off the UI thread: a row shown while its list moves costs no frame.
                asynchronous: true
                smooth: true
                Accessible.ignored: true
            }
        }

        Column {
            anchors.left: photoFrame.right
            anchors.leftMargin: 14
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Text {
                objectName: "labelTitle"
                width: parent.width
                text: row.title.length > 0 ? row.title : row.accessibleName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.violetDeep
                font.family: Theme.fontFamily
                font.pixelSize: Theme.textSize
                font.bold: true
                font.italic: row.title.length === 0
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "labelContent"
                width: parent.width
                visible: text.length > 0
                text: row.excerpt
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Theme.ink
                font.family: Theme.fontFamily
                font.pixelSize: Theme.smallTextSize
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "labelAuthor"
                width: parent.width
                visible: text.length > 0
                text: row.author
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.inkSoft
                font.family: Theme.fontFamily
                font.pixelSize: Theme.smallTextSize
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    TapHandler {
        onTapped: row.chosen()
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}

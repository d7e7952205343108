pragma ComponentBehavior: Bound
import QtQuick
import Kelvaro

// One comment of the node screen: the author, the date, the text and its like button.
// Behaviour lives in CommentRowBase; this file lays the row out and forwards the tap.
CommentRowBase {
    id: row
    objectName: "commentRow"
    // An item of its list to a screen reader; its buttons are pressable inside it.
    Accessible.role: Accessible.ListItem
    Accessible.name: row.nicename + " : " + row.content
    Accessible.description: row.created

    // The model's roles: the comment record and its id.
    required node
    required property real nodeId
    required property int index
    // The comment the screen was opened on.
    property bool highlighted: false

    implicitHeight: card.height + 12

    RoundedShape {
        id: card
        objectName: "card"
        x: 14
        y: 6
        width: row.width - 28
        height: Math.max(avatarFrame.height, body.height) + 28
        radius: 18
        color: row.highlighted ? Theme.fade(Theme.violetLight, 0.18) : Theme.surface
        borderWidth: row.highlighted ? 2 : 1
        borderColor: row.highlighted ? Theme.violetLight : Theme.line

        RoundedShape {
            id: avatarFrame
            x: 14
            y: 14
            width: 44
            height: 44
            radius: 22
            color: Theme.fade(Theme.violetLight, 0.25)
            Accessible.ignored: true

            // The built-in default avatar until the member's own has arrived.
            Text {
                anchors.centerIn: parent
                visible: row.avatarSource.length === 0
                text: "person"
                font.family: Theme.iconFamily
                font.pixelSize: 32
                color: Theme.violet
            }
            Image {
                id: bitmapImagePicture
                objectName: "bitmapImagePicture"
                anchors.fill: parent
                visible: row.avatarSource.length > 0
                source: row.avatarSource
                sourceSize: Qt.size(44 * Units.dp * 2, 44 * Units.dp * 2)
                // Scaled off the UI thread: a row shown while its list moves costs no frame.
                asynchronous: true
                smooth: true
            }
        }

        Column {
            id: body
            anchors.left: avatarFrame.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 14
            y: 14
            spacing: 6

            Item {
                width: parent.width
                height: Math.max(labelNicename.height, labelDate.height)
                Text {
                    id: labelNicename
                    objectName: "labelNicename"
                    anchors.left: parent.left
                    anchors.right: labelDate.left
                    anchors.rightMargin: 8
                    text: row.nicename
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.ink
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.smallTextSize + 1
                    font.bold: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    id: labelDate
                    objectName: "labelDate"
                    anchors.right: parent.right
                    anchors.verticalCenter: labelNicename.verticalCenter
                    text: row.created
                    textFormat: Text.PlainText
                    color: Theme.inkSoft
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.smallTextSize - 2
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Text {
                objectName: "labelContent"
                width: parent.width
                text: row.content
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeight: 1.1
                color: Theme.ink
                font.family: Theme.fontFamily
                font.pixelSize: 18
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Row {
                spacing: 6
                ButtonSkinPost {
                    id: buttonLike
                    objectName: "buttonLike"
                    width: 32
                    height: 32
                    faceColour: row.liked ? Theme.coral : Theme.violet
                    icon.name: row.liked ? "favorite" : "favorite_border"
                    accessibleName: row.likeLabel
                    accessibleDescription: row.likeDescription
                    onClicked: row.like()
                }
                Text {
                    id: labelLike
                    objectName: "labelLike"
                    anchors.verticalCenter: parent.verticalCenter
                    text: String(row.likeCount)
                    textFormat: Text.PlainText
                    color: row.liked ? Theme.coral : Theme.violet
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.smallTextSize
                    font.bold: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: row.likeDescription
                }
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import Kelvaro

// One post of the feed (and of a wall): the author, the post, the action bar. Behaviour lives
// in ActualityRowBase; this file lays the row out and forwards the taps.
ActualityRowBase {
    id: row
    objectName: "actualityRow"

    // The model's roles: the post record and its id.
    required node
    required property real nodeId
    required property int index

    implicitHeight: card.height + 20

    // An item of its list to a screen reader: who posted what, and when; its header, its post
    // and its buttons are pressable inside it.
    Accessible.role: Accessible.ListItem
    Accessible.name: row.title.length > 0 ? row.nicename + " : " + row.title : row.nicename
    Accessible.description: row.created

    RoundedCornerSkin {
        id: card
        objectName: "card"
        x: 14
        y: 10
        width: row.width - 28
        height: column.height + 2 * padding
        padding: 18

        Column {
            id: column
            width: card.width - 2 * card.padding
            spacing: 14

            // The author: a tap opens the wall.
            Item {
                id: header
                objectName: "authorHeader"
                width: parent.width
                height: 56
                Accessible.role: Accessible.Button
                Accessible.name: Lang.r("open_wall").arg(row.nicename)
                Accessible.description: row.created
                Accessible.onPressAction: row.showAuthor()

                RoundedShape {
                    id: avatarFrame
                    width: 56
                    height: 56
                    radius: 28
                    color: Theme.fade(Theme.violetLight, 0.25)

                    // The built-in default avatar until the member's own has arrived.
                    Text {
                        anchors.centerIn: parent
                        visible: row.avatarSource.length === 0
                        text: "person"
                        font.family: Theme.iconFamily
                        font.pixelSize: 40
                        color: Theme.violet
                    }
                    Image {
                        id: bitmapImagePicture
                        objectName: "bitmapImagePicture"
                        anchors.fill: parent
                        visible: row.avatarSource.length > 0
                        source: row.avatarSource
                        sourceSize: Qt.size(56 * Units.dp * 2, 56 * Units.dp * 2)
                        // Cut to a disc off the UI thread, so a reused row costs no frame.
                        asynchronous: true
                        smooth: true
                    }
                }
                Column {
                    anchors.left: avatarFrame.right
                    anchors.leftMargin: 14
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4

                    Text {
                        objectName: "labelNicename"
                        width: parent.width
                        text: row.nicename
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.ink
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.textSize
                        font.bold: true
                    }
                    Row {
                        spacing: 6
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "schedule"
                            font.family: Theme.iconFamily
                            font.pixelSize: 16
                            color: Theme.inkSoft
                        }
                        Text {
                            objectName: "labelDate"
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.created
                            textFormat: Text.PlainText
                            color: Theme.inkSoft
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.smallTextSize
                        }
                    }
                }
                TapHandler {
                    onTapped: row.showAuthor()
                }
            }

            // The post: a tap opens it with its comments.
            Column {
                id: contentBlock
                objectName: "contentBlock"
                width: parent.width
                spacing: 10
                Accessible.role: Accessible.Button
                Accessible.name: row.title.length > 0 ? row.title : row.content
                Accessible.description: Lang.r("open_post")
                Accessible.onPressAction: row.showContent()

                Text {
                    objectName: "labelTitle"
                    width: parent.width
                    visible: text.length > 0
                    text: row.title
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Theme.violetDeep
                    font.family: Theme.fontFamily
                    font.pixelSize: 23
                    font.bold: true
                }
                Text {
                    objectName: "labelContent"
                    width: parent.width
                    visible: text.length > 0
                    text: row.content
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    maximumLineCount: 5
                    elide: Text.ElideRight
                    lineHeight: 1.15
                    color: Theme.ink
                    font.family: Theme.fontFamily
                    font.pixelSize: 19
                }
                // The photo's box is there before the photo, so rows keep their height.
                RoundedShape {
                    id: photoFrame
                    width: parent.width
                    height: Math.round(width * 0.62)
                    visible: row.hasPhoto
                    radius: 16
                    color: Theme.surfaceSoft

                    Text {
                        anchors.centerIn: parent
                        visible: photo.status !== Image.Ready
                        text: "image"
                        font.family: Theme.iconFamily
                        font.pixelSize: 48
                        color: Theme.line
                    }
                    Image {
                        id: photo
                        objectName: "imagePhoto"
                        anchors.fill: parent
                        source: row.photoSource
                        // Scaled to the size shown off the UI thread: a full-size photo scaled or
                        // uploaded while the list moves would cost the frame.
                        sourceSize: Qt.size(Math.ceil(width * Units.dp), Math.ceil(height * Units.dp))
                        // Cropped to its box by itself: no clip, which would split the list's drawing batches.
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        smooth: true
                    }
                }
                TapHandler {
                    onTapped: row.showContent()
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.line
            }

            // Like, comment, share, report.
            Item {
                width: parent.width
                height: 44

                Row {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8

                    ButtonSkinPost {
                        id: buttonLike
                        objectName: "buttonLike"
                        width: 34
                        faceColour: row.liked ? Theme.coral : Theme.violet
                        icon.name: row.liked ? "favorite" : "favorite_border"
                        accessibleName: row.likeLabel
                        accessibleDescription: Lang.r("like_count").arg(row.likeCount)
                        onClicked: row.like()
                    }
                    Text {
                        id: labelLike
                        objectName: "labelLike"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(implicitWidth, 20)
                        text: String(row.likeCount)
                        textFormat: Text.PlainText
                        color: row.liked ? Theme.coral : Theme.violet
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.textSize
                        font.bold: true
                    }
                    ButtonSkinPost {
                        id: buttonComment
                        objectName: "buttonComment"
                        width: commentMetrics.advanceWidth + iconSize + spacing + leftPadding + rightPadding + 4
                        icon.name: "chat_bubble_outline"
                        text: row.commentCount > 0 ? String(row.commentCount) : row.commentLabel
                        accessibleName: row.commentLabel
                        accessibleDescription: row.commentCount > 0 ? Lang.r("comment_count").arg(row.commentCount) : ""
                        onClicked: row.comment()
                        TextMetrics {
                            id: commentMetrics
                            font: buttonComment.font
                            text: buttonComment.text
                        }
                    }
                    ButtonSkinPost {
                        id: buttonPartage
                        objectName: "buttonPartage"
                        width: 34
                        visible: row.shareVisible
                        icon.name: "share"
                        accessibleName: row.shareLabel
                        onClicked: row.share()
                    }
                }
                ButtonSkinText2 {
                    id: bnReport
                    objectName: "bnReport"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: reportMetrics.advanceWidth + iconSize + spacing + leftPadding + rightPadding + 4
                    height: 34
                    padding: 8
                    spacing: 6
                    font.pixelSize: Theme.smallTextSize
                    font.bold: false
                    labelColour: Theme.inkSoft
                    icon.name: "outlined_flag"
                    iconSize: 18
                    text: row.reporting
                    onClicked: row.report()
                    TextMetrics {
                        id: reportMetrics
                        font: bnReport.font
                        text: bnReport.text
                    }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Templates as T
import Kelvaro

// A post in full with its comments: the post heads the list, the comments follow, newest first,
// and the comment field stays under the list. Behaviour lives in NodeViewBase; this file lays
// it out, binds the field to textComment and forwards the taps. The list's header and footer
// are made in the list's own context, which a bound component refuses, so this file does not
// bind its components; the rows declare their roles themselves.
NodeViewBase {
    id: view
    objectName: "nodeView"

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ListView {
        id: list
        objectName: "list"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: composer.top
        clip: true
        model: view.collection
        reuseItems: true
        cacheBuffer: 800
        bottomMargin: 12
        Accessible.role: Accessible.List
        Accessible.name: Lang.r("node_comments")

        header: Item {
            id: header
            objectName: "nodeHeader"
            width: list.width
            height: card.height + commentsTitle.height + 36

            RoundedCornerSkin {
                id: card
                objectName: "card"
                x: 14
                y: 12
                width: header.width - 28
                height: column.height + 2 * padding
                padding: 18

                Column {
                    id: column
                    width: card.width - 2 * card.padding
                    spacing: 14

                    // The author.
                    Item {
                        width: parent.width
                        height: 56

                        Rectangle {
                            id: avatarFrame
                            width: 56
                            height: 56
                            radius: 28
                            color: Theme.fade(Theme.violetLight, 0.25)
                            Accessible.ignored: true

                            Text {
                                anchors.centerIn: parent
                                visible: view.avatarSource.length === 0
                                text: "person"
                                font.family: Theme.iconFamily
                                font.pixelSize: 40
                                color: Theme.violet
                            }
                            Image {
                                objectName: "bitmapImagePicture"
                                anchors.fill: parent
                                visible: view.avatarSource.length > 0
                                source: view.avatarSource
                                sourceSize: Qt.size(56 * Units.dp * 2, 56 * Units.dp * 2)
                                asynchronous: false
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
                                text: view.nicename
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.ink
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.textSize
                                font.bold: true
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            Text {
                                objectName: "labelDate"
                                width: parent.width
                                text: view.created
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.inkSoft
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.smallTextSize
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                    }

                    Text {
                        objectName: "labelTitle"
                        width: parent.width
                        visible: text.length > 0
                        text: view.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.violetDeep
                        font.family: Theme.fontFamily
                        font.pixelSize: 24
                        font.bold: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "labelContent"
                        width: parent.width
                        visible: text.length > 0
                        text: view.content
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        lineHeight: 1.15
                        color: Theme.ink
                        font.family: Theme.fontFamily
                        font.pixelSize: 19
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    // The photo's box is there before the photo arrives.
                    Rectangle {
                        width: parent.width
                        height: Math.round(width * 0.62)
                        visible: view.hasPhoto
                        radius: 16
                        color: Theme.surfaceSoft
                        clip: true
                        Accessible.role: Accessible.Graphic
                        Accessible.name: Lang.r("node_photo")

                        Text {
                            anchors.centerIn: parent
                            visible: imageDisplay.status !== Image.Ready
                            text: "image"
                            font.family: Theme.iconFamily
                            font.pixelSize: 48
                            color: Theme.line
                        }
                        Image {
                            id: imageDisplay
                            objectName: "imageDisplay"
                            anchors.fill: parent
                            source: view.photoSource
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: false
                            smooth: true
                        }
                    }

                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Theme.line
                    }

                    // The post's likes (liked from the feed), and the report button.
                    Item {
                        width: parent.width
                        height: 40

                        Row {
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            Accessible.role: Accessible.StaticText
                            Accessible.name: view.likeDescription

                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "favorite"
                                font.family: Theme.iconFamily
                                font.pixelSize: 22
                                color: Theme.coral
                                Accessible.ignored: true
                            }
                            Text {
                                objectName: "labelLike"
                                anchors.verticalCenter: parent.verticalCenter
                                text: String(view.likeCount)
                                textFormat: Text.PlainText
                                color: Theme.violet
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.textSize
                                font.bold: true
                                Accessible.ignored: true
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
                            text: view.reporting
                            onClicked: view.doOnClickReporting()
                            TextMetrics {
                                id: reportMetrics
                                font: bnReport.font
                                text: bnReport.text
                            }
                        }
                    }
                }
            }

            Text {
                id: commentsTitle
                objectName: "labelComments"
                x: 22
                anchors.top: card.bottom
                anchors.topMargin: 16
                width: header.width - 44
                text: Lang.r("node_comments")
                textFormat: Text.PlainText
                color: Theme.violetDeep
                font.family: Theme.fontFamily
                font.pixelSize: Theme.textSize
                font.bold: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }

        delegate: CommentRow {
            width: list.width
            highlighted: nodeId === view.focusId
        }

        // Under the heading, while the comments come, when there are none or they cannot be had.
        footer: Item {
            width: list.width
            height: footerColumn.visible ? footerColumn.height + 32 : 0

            Column {
                id: footerColumn
                x: 22
                y: 16
                width: parent.width - 44
                spacing: 12
                visible: view.loading || (view.loaded && list.count === 0) || (!view.loaded && view.error.length > 0)

                BusyRing {
                    objectName: "busyComments"
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: view.loading
                }
                Text {
                    objectName: "labelEmpty"
                    width: parent.width
                    visible: view.loaded && list.count === 0 && !view.loading
                    text: Lang.r("node_no_comment")
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.inkSoft
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.smallTextSize + 1
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Component.onCompleted: view.listCreated()
    }

    Connections {
        target: view
        function onShowComment(index) {
            list.positionViewAtIndex(index, ListView.Center)
        }
    }

    // The comment field, its send button, and what went wrong.
    Rectangle {
        id: composer
        objectName: "composer"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: composerColumn.height + 24
        color: Theme.surface

        Rectangle {
            anchors.top: parent.top
            width: parent.width
            height: 1
            color: Theme.line
        }

        Column {
            id: composerColumn
            x: 14
            y: 12
            width: parent.width - 28
            spacing: 8

            Text {
                objectName: "labelError"
                width: parent.width
                visible: text.length > 0
                text: view.error
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.coral
                font.family: Theme.fontFamily
                font.pixelSize: Theme.smallTextSize
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            Item {
                width: parent.width
                height: Math.max(fieldFrame.height, btnSend.height)

                Rectangle {
                    id: fieldFrame
                    anchors.left: parent.left
                    anchors.right: btnSend.left
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    height: Math.min(Math.max(52, textComment.implicitHeight), 132)
                    radius: Theme.fieldRadius
                    color: textComment.activeFocus ? "#FFFFFF" : Theme.surfaceSoft
                    border.width: textComment.activeFocus ? 2 : 1
                    border.color: textComment.activeFocus ? Theme.violet : Theme.line

                    Flickable {
                        id: fieldScroller
                        anchors.fill: parent
                        anchors.margins: 2
                        clip: true
                        contentWidth: width
                        contentHeight: textComment.implicitHeight
                        boundsBehavior: Flickable.StopAtBounds

                        T.TextArea.flickable: T.TextArea {
                            id: textComment
                            objectName: "textComment"
                            leftPadding: 14
                            rightPadding: 14
                            topPadding: 13
                            bottomPadding: 13
                            wrapMode: T.TextArea.Wrap
                            color: Theme.ink
                            selectionColor: Theme.violetLight
                            selectedTextColor: "#FFFFFF"
                            font.family: Theme.fontFamily
                            font.pixelSize: 18
                            textFormat: TextEdit.PlainText
                            text: view.textComment
                            onTextChanged: view.textComment = text
                            Accessible.name: Lang.r("node_comment_field")
                            Accessible.description: Lang.r("node_comment_prompt")

                            Text {
                                x: textComment.leftPadding
                                y: textComment.topPadding
                                width: textComment.width - textComment.leftPadding - textComment.rightPadding
                                visible: textComment.text.length === 0 && !textComment.preeditText
                                text: Lang.r("node_comment_prompt")
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.inkSoft
                                font: textComment.font
                                Accessible.ignored: true
                            }
                        }
                    }
                }

                ButtonSkinPost {
                    id: btnSend
                    objectName: "btnSend"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 52
                    height: 52
                    iconSize: 26
                    icon.name: "send"
                    accessibleName: Lang.r("node_send")
                    enabled: view.canSend
                    onClicked: view.doOnClickComment()
                }
                BusyRing {
                    objectName: "busySend"
                    anchors.centerIn: btnSend
                    running: view.sending
                }
            }
        }
    }

    // A comment left unsent under this post: taken up again or let go.
    DraftPrompt {
        draft: view.draft
        focusAfter: textComment
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kelvaro

// The inbox: the timeline list (state LIST) and the message form (state ADD). Behaviour lives in
// MessagesViewBase; this file lays both out and forwards the list's scrolling and the gestures.
// The list is made once and kept under the form, so its rows stay while the member writes.
MessagesViewBase {
    id: view
    objectName: "messagesView"

    readonly property bool writing: currentState === "ADD"

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // The screen's header: the new-message button.
    Item {
        id: header
        objectName: "header"
        width: parent.width
        height: 72
        visible: !view.writing

        ButtonSkinText2 {
            id: btnNewMessage
            objectName: "btnNewMessage"
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            height: 50
            padding: 12
            spacing: 8
            iconSize: 24
            icon.name: "edit"
            text: Lang.r("mess_new")
            width: newMetrics.advanceWidth + iconSize + spacing + leftPadding + rightPadding + 4
            onClicked: view.newMessage()
            TextMetrics {
                id: newMetrics
                font: btnNewMessage.font
                text: btnNewMessage.text
            }
        }
    }

    ListView {
        id: list
        objectName: "list"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !view.writing
        clip: true
        model: view.collection
        reuseItems: true
        cacheBuffer: 600
        boundsBehavior: Flickable.DragAndOvershootBounds
        bottomMargin: 80

        Accessible.role: Accessible.List
        Accessible.name: Lang.r("messages")

        delegate: MessageRow {
            width: list.width
            list: view.collection
        }

        // The row at the bottom edge; the room under a short list counts as the last row.
        function lastVisibleIndex() {
            const bottom = contentY + height - 1
            const found = indexAt(width / 2, bottom)
            if (found >= 0)
                return found
            return count > 0 && bottom >= originY + contentHeight - 1 ? count - 1 : -1
        }

        onContentYChanged: view.scrollChanged(contentY - originY, lastVisibleIndex())
        Component.onCompleted: view.listCreated()
    }

    BusyRing {
        objectName: "busyMore"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        running: !view.writing && view.busy && !view.isScrollDown && view.loaded
    }

    BusyRing {
        objectName: "busyRefresh"
        anchors.horizontalCenter: parent.horizontalCenter
        y: header.height + 12
        running: !view.writing && view.busy && (view.isScrollDown || !view.loaded)
    }

    Text {
        objectName: "labelEmpty"
        anchors.centerIn: parent
        width: parent.width - 80
        visible: !view.writing && view.loaded && list.count === 0 && !view.busy
        text: Lang.r("mess_empty")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.inkSoft
        font.family: Theme.fontFamily
        font.pixelSize: Theme.textSize
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // The message form.
    component Caption: Text {
        width: parent ? parent.width : 0
        textFormat: Text.PlainText
        color: Theme.violetDeep
        font.family: Theme.fontFamily
        font.pixelSize: Theme.smallTextSize
        font.bold: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Flickable {
        id: form
        objectName: "form"
        anchors.fill: parent
        visible: view.writing
        contentHeight: formColumn.height + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        RoundedCornerSkin {
            id: panel
            x: 14
            y: 14
            width: form.width - 28
            height: formColumn.height + 2 * padding
            padding: 20

            Column {
                id: formColumn
                width: panel.width - 2 * panel.padding
                spacing: 10

                Caption {
                    text: Lang.r("from")
                }
                T.ComboBox {
                    id: downList
                    objectName: "downList"
                    width: parent.width
                    height: 56
                    model: view.friends
                    currentIndex: view.recipientIndex
                    displayText: view.recipientIndex >= 0 ? view.recipientName
                                                          : (view.friendCount > 0 ? Lang.r("mess_choose")
                                                                                  : Lang.r("mess_no_friends"))
                    enabled: view.friendCount > 0
                    font.family: Theme.fontFamily
                    font.pixelSize: 19

                    Accessible.name: Lang.plain(Lang.r("from")).replace(/\s*:\s*$/, "")
                    Accessible.description: displayText
                    Accessible.onPressAction: popup.visible ? popup.close() : popup.open()

                    background: Rectangle {
                        radius: Theme.fieldRadius
                        color: downList.visualFocus || downList.popup.visible ? "#FFFFFF" : Theme.surfaceSoft
                        border.width: downList.visualFocus ? 2 : 1
                        border.color: downList.visualFocus ? Theme.violet : Theme.line
                    }
                    contentItem: Text {
                        leftPadding: 18
                        rightPadding: 48
                        text: downList.displayText
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        color: view.recipientIndex >= 0 ? Theme.ink : Theme.inkSoft
                        font: downList.font
                        Accessible.ignored: true
                    }
                    indicator: Text {
                        x: downList.width - width - 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: downList.popup.visible ? "expand_less" : "expand_more"
                        font.family: Theme.iconFamily
                        font.pixelSize: 28
                        color: Theme.violet
                        Accessible.ignored: true
                    }
                    delegate: MessageFriendRow {
                        width: downList.width
                        selected: view.recipientIndex === index
                        hovered: downList.highlightedIndex === index
                        onPicked: {
                            view.chooseRecipient(index)
                            downList.popup.close()
                        }
                    }
                    popup: T.Popup {
                        y: downList.height + 4
                        width: downList.width
                        implicitHeight: Math.min(contentItem.implicitHeight + 2, 320)
                        padding: 1
                        contentItem: ListView {
                            objectName: "downListEntries"
                            clip: true
                            implicitHeight: contentHeight
                            model: downList.popup.visible ? downList.delegateModel : null
                            currentIndex: downList.highlightedIndex
                            Accessible.role: Accessible.List
                            Accessible.name: downList.Accessible.name
                        }
                        background: Rectangle {
                            radius: Theme.fieldRadius
                            color: Theme.surface
                            border.width: 1
                            border.color: Theme.line
                        }
                    }
                }

                Caption {
                    text: Lang.r("mail_title")
                }
                T.TextField {
                    id: inputTitle
                    objectName: "inputTitle"
                    width: parent.width
                    height: 56
                    leftPadding: 18
                    rightPadding: 18
                    verticalAlignment: TextInput.AlignVCenter
                    text: view.title
                    onTextChanged: view.title = text
                    color: Theme.ink
                    selectionColor: Theme.violetLight
                    selectedTextColor: "#FFFFFF"
                    font.family: Theme.fontFamily
                    font.pixelSize: 19
                    Accessible.name: Lang.plain(Lang.r("mail_title")).replace(/\s*:\s*$/, "")
                    background: Rectangle {
                        radius: Theme.fieldRadius
                        color: inputTitle.activeFocus ? "#FFFFFF" : Theme.surfaceSoft
                        border.width: inputTitle.activeFocus ? 2 : 1
                        border.color: inputTitle.activeFocus ? Theme.violet : Theme.line
                    }
                }

                Caption {
                    text: Lang.r("mail_content")
                }
                T.TextArea {
                    id: areaContent
                    objectName: "areaContent"
                    width: parent.width
                    height: Math.max(180, Math.min(implicitHeight, 360))
                    padding: 16
                    wrapMode: TextEdit.Wrap
                    text: view.content
                    onTextChanged: view.content = text
                    color: Theme.ink
                    selectionColor: Theme.violetLight
                    selectedTextColor: "#FFFFFF"
                    font.family: Theme.fontFamily
                    font.pixelSize: 19
                    Accessible.name: Lang.plain(Lang.r("mail_content")).replace(/\s*:\s*$/, "")
                    background: Rectangle {
                        radius: Theme.fieldRadius
                        color: areaContent.activeFocus ? "#FFFFFF" : Theme.surfaceSoft
                        border.width: areaContent.activeFocus ? 2 : 1
                        border.color: areaContent.activeFocus ? Theme.violet : Theme.line
                    }
                }

                Text {
                    id: labelError
                    objectName: "labelError"
                    width: parent.width
                    visible: text.length > 0
                    text: view.error
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: Theme.coral
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.smallTextSize
                    font.bold: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Row {
                    spacing: 12
                    layoutDirection: Qt.RightToLeft
                    width: parent.width

                    SkinFillButton {
                        id: saveButton
                        objectName: "saveButton"
                        height: 52
                        fillColour: Theme.violet
                        labelColour: Theme.onColour
                        icon.name: "send"
                        iconSize: 24
                        text: Lang.r("mess_send")
                        width: sendMetrics.advanceWidth + iconSize + spacing + leftPadding + rightPadding + 4
                        enabled: view.canSend
                        accessibleDescription: view.sendBlocker
                        onClicked: view.send()
                        TextMetrics {
                            id: sendMetrics
                            font: saveButton.font
                            text: saveButton.text
                        }
                    }
                    ButtonSkinText2 {
                        id: cancelButton
                        objectName: "cancelButton"
                        height: 52
                        text: Lang.r("mess_cancel")
                        width: cancelMetrics.advanceWidth + leftPadding + rightPadding + 4
                        onClicked: view.cancel()
                        TextMetrics {
                            id: cancelMetrics
                            font: cancelButton.font
                            text: cancelButton.text
                        }
                    }
                    BusyRing {
                        objectName: "busySend"
                        anchors.verticalCenter: parent.verticalCenter
                        running: view.sending
                    }
                }

                // What the send button waits for, in sight as in its description.
                Text {
                    objectName: "labelSendBlocker"
                    width: parent.width
                    visible: text.length > 0
                    text: view.sendBlocker
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignRight
                    color: Theme.inkSoft
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.smallTextSize
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
            }
        }
    }

    // A message left unsent in this form: taken up again or let go.
    DraftPrompt {
        draft: view.draft
        focusAfter: inputTitle
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kelvaro

// The member's profile: avatar, the five detail lines, then the two tabs and their lists.
// Behaviour lives in ProfilViewBase; this file lays the screen out, keeps the inputs' texts in
// the base and forwards the taps.
//
// Both lists scroll under one header (avatar, details, tabs): each list keeps room of its
// height above its rows, and the header follows the list shown, so the profile scrolls away
// with its rows on a phone and the rows are still reused.
ProfilViewBase {
    id: view
    objectName: "profilView"
    // The header scrolls with the list: in a short window, what has scrolled past the screen's
    // edges must not be drawn over the navigator's bars.
    clip: true
    state: currentState
    states: [
        State { name: "RECEIPTS" },
        State { name: "FRIENDS" }
    ]

    readonly property ListView shownList: currentState === "FRIENDS" ? listFriends : listReceipts

    // One detail line: caption, then the value (view mode) or its input (edit mode), and the
    // edit or save button.
    component DetailLine: Item {
        id: line
        required property string name       // the base's line name
        required property string captionKey
        required property string labelName
        required property string inputName
        required property string editName
        required property string saveName
        property string value
        property string inputText
        property bool password: false
        readonly property bool editing: view.editing === name
        readonly property string caption: Lang.r(captionKey)
        signal edited(string text)

        width: parent ? parent.width : 0
        height: 66

        Text {
            id: captionText
            anchors.left: parent.left
            anchors.right: lineButtons.left
            anchors.top: parent.top
            anchors.topMargin: 4
            text: line.caption
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.inkSoft
            font.family: Theme.fontFamily
            font.pixelSize: Theme.smallTextSize
            Accessible.ignored: true
        }
        Text {
            objectName: line.labelName
            anchors.left: parent.left
            anchors.right: lineButtons.left
            anchors.rightMargin: 8
            anchors.top: captionText.bottom
            anchors.topMargin: 4
            visible: !line.editing
            text: line.password ? view.passwordMask : line.value
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.ink
            font.family: Theme.fontFamily
            font.pixelSize: 19
            Accessible.role: Accessible.StaticText
            Accessible.name: line.password ? line.caption + " " + Lang.r("profil_password_hidden")
                                           : line.caption + " : " + line.value
        }
        T.TextField {
            id: field
            objectName: line.inputName
            anchors.left: parent.left
            anchors.right: lineButtons.left
            anchors.rightMargin: 8
            anchors.top: captionText.bottom
            anchors.topMargin: 2
            height: 36
            visible: line.editing
            leftPadding: 10
            rightPadding: 10
            verticalAlignment: TextInput.AlignVCenter
            text: line.inputText
            echoMode: line.password ? TextInput.Password : TextInput.Normal
            color: Theme.ink
            selectionColor: Theme.violetLight
            selectedTextColor: "#FFFFFF"
            font.family: Theme.fontFamily
            font.pixelSize: 18
            inputMethodHints: line.password ? Qt.ImhHiddenText | Qt.ImhNoPredictiveText : Qt.ImhNone
            onTextEdited: line.edited(text)
            Keys.onReturnPressed: view.saveLine(line.name)
            Keys.onEnterPressed: view.saveLine(line.name)
            Accessible.role: Accessible.EditableText
            // A password echo makes it a password field (Accessible.passwordEdit) by itself;
            // set here as well, the name went missing once the echo changed.
            Accessible.name: line.caption
            background: Rectangle {
                radius: 10
                color: field.activeFocus ? "#FFFFFF" : Theme.surfaceSoft
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? Theme.violet : Theme.line
            }
            // Opened for editing: the caret goes in at once.
            onVisibleChanged: if (visible) forceActiveFocus()
        }
        Item {
            id: lineButtons
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 52
            height: 52
            ButtonSkinIcon {
                objectName: line.editName
                anchors.centerIn: parent
                visible: !line.editing
                icon.name: "edit"
                iconColour: Theme.violet
                iconSize: 28
                accessibleName: Lang.r("profil_edit") + " : " + line.caption
                onClicked: view.editLine(line.name)
            }
            ButtonSkinIcon {
                objectName: line.saveName
                anchors.centerIn: parent
                visible: line.editing
                icon.name: "check"
                iconColour: Theme.mintDeep
                iconSize: 30
                accessibleName: Lang.r("profil_save") + " : " + line.caption
                onClicked: view.saveLine(line.name)
            }
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.line
        }
    }

    // A tab button: the tab shown is said in its description.
    component TabButton: ButtonSkinText2 {
        id: tab
        property bool shown: false
        height: 46
        padding: 10
        fillColour: shown ? Theme.violet : Theme.surfaceSoft
        labelColour: shown ? Theme.onColour : Theme.violet
        font.family: Theme.fontFamily
        font.pixelSize: 18
        font.bold: true
        accessibleDescription: shown ? Lang.r("profil_tab_shown") : ""
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ListView {
        id: listReceipts
        objectName: "listReceipts"
        anchors.fill: parent
        visible: view.currentState === "RECEIPTS"
        model: view.receipts
        reuseItems: true
        cacheBuffer: 600
        bottomMargin: 20
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.List
        Accessible.name: Lang.r("profil_tab_receipts")
        // The header's room above the rows.
        topMargin: profileHeader.height
        delegate: ReceiptRow {
            width: listReceipts.width
            list: view.receipts
        }
    }

    ListView {
        id: listFriends
        objectName: "listFriends"
        anchors.fill: parent
        visible: view.currentState === "FRIENDS"
        model: view.friends
        reuseItems: true
        cacheBuffer: 600
        bottomMargin: 20
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.List
        Accessible.name: Lang.r("profil_tab_friends")
        // The header's room above the rows.
        topMargin: profileHeader.height
        delegate: FriendRow {
            width: listFriends.width
        }
    }

    // The profile itself, over the list shown and scrolled with it. Presses outside its
    // controls fall through to the list, so a drag anywhere scrolls.
    Column {
        id: profileHeader
        objectName: "profileHeader"
        width: parent.width
        y: -(view.shownList.contentY - view.shownList.originY + view.shownList.topMargin)
        spacing: 12
        topPadding: 14
        bottomPadding: 6

        // Avatar with its two picture buttons, name, logout.
        Item {
            x: 14
            width: parent.width - 28
            height: 120

            Rectangle {
                id: avatarFrame
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: 112
                height: 112
                radius: 56
                color: Theme.fade(Theme.violetLight, 0.25)
                border.width: 3
                border.color: Theme.surface
                Accessible.role: Accessible.Graphic
                Accessible.name: Lang.r("profil_avatar")

                // The built-in default picture until the avatar is known.
                Text {
                    anchors.centerIn: parent
                    visible: view.avatarSource.length === 0
                    text: "person"
                    font.family: Theme.iconFamily
                    font.pixelSize: 80
                    color: Theme.violet
                    Accessible.ignored: true
                }
                Image {
                    objectName: "picture"
                    anchors.fill: parent
                    anchors.margins: 3
                    visible: view.avatarSource.length > 0
                    source: view.avatarSource
                    sourceSize: Qt.size(106 * Units.dp * 2, 106 * Units.dp * 2)
                    asynchronous: false
                    smooth: true
                }
            }
            // The chosen photo is being read.
            BusyRing {
                objectName: "busyPicture"
                anchors.centerIn: avatarFrame
                running: view.pictureLoading
                Accessible.name: Lang.r("picture_loading")
            }
            Column {
                anchors.left: avatarFrame.right
                anchors.leftMargin: 12
                anchors.right: btnLogout.left
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6

                Text {
                    objectName: "labelName"
                    width: parent.width
                    text: view.labelNicename
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.violetDeep
                    font.family: Theme.fontFamily
                    font.pixelSize: 24
                    font.bold: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "labelEmail"
                    width: parent.width
                    visible: view.email.length > 0
                    text: view.email
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.inkSoft
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.smallTextSize
                    Accessible.role: Accessible.StaticText
                    Accessible.name: Lang.r("profil_email") + " : " + text
                }
                Row {
                    spacing: 6
                    ButtonSkinIcon {
                        objectName: "btnGallery"
                        visible: view.galleryAvailable
                        icon.name: "photo_library"
                        iconColour: Theme.violet
                        iconSize: 28
                        accessibleName: Lang.r("profil_gallery")
                        onClicked: view.pickFromGallery()
                    }
                    ButtonSkinIcon {
                        objectName: "btnCamera"
                        visible: view.cameraAvailable
                        icon.name: "photo_camera"
                        iconColour: Theme.violet
                        iconSize: 28
                        accessibleName: Lang.r("profil_camera")
                        onClicked: view.pickFromCamera()
                    }
                }
            }
            ButtonSkinIcon {
                id: btnLogout
                objectName: "btnLogout"
                anchors.right: parent.right
                anchors.top: parent.top
                icon.name: "logout"
                iconColour: Theme.coral
                iconSize: 32
                accessibleName: Lang.r("profil_logout")
                onClicked: view.logout()
            }
        }

        // The details.
        RoundedCornerSkin {
            id: details
            x: 14
            width: parent.width - 28
            height: detailColumn.height + 2 * padding
            padding: 16

            Column {
                id: detailColumn
                width: details.width - 2 * details.padding

                Text {
                    width: parent.width
                    height: 34
                    text: Lang.r("profil_info_gen")
                    textFormat: Text.PlainText
                    color: Theme.violetDeep
                    font.family: Theme.fontFamily
                    font.pixelSize: 21
                    font.bold: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                DetailLine {
                    name: "nicename"
                    captionKey: "profil_username"
                    labelName: "labelNicename"
                    inputName: "inputNicename"
                    editName: "btnNicename"
                    saveName: "btnNicenameSave"
                    value: view.labelNicename
                    inputText: view.inputNicename
                    onEdited: text => view.inputNicename = text
                }
                DetailLine {
                    name: "password"
                    captionKey: "profil_password"
                    labelName: "labelPassword"
                    inputName: "inputPassword"
                    editName: "btnPassword"
                    saveName: "btnPasswordSave"
                    password: true
                    inputText: view.inputPassword
                    onEdited: text => view.inputPassword = text
                }
                // The current password, under the new one, while it has to be typed (the
                // service changes a password only with it).
                Item {
                    id: currentPasswordLine
                    readonly property string caption: Lang.r("profil_password_current")
                    width: parent.width
                    height: visible ? 66 : 0
                    visible: view.editing === "password" && view.needsCurrentPassword
                    // Asked for after a refusal: the caret goes there rather than to the new one.
                    onVisibleChanged: if (visible && view.inputCurrentPassword.length === 0)
                                          Qt.callLater(currentField.forceActiveFocus)

                    Text {
                        id: currentCaption
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.topMargin: 4
                        text: currentPasswordLine.caption
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.inkSoft
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.smallTextSize
                        Accessible.ignored: true
                    }
                    T.TextField {
                        id: currentField
                        objectName: "inputCurrentPassword"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.rightMargin: 60 // under the new password's field, clear of its button
                        anchors.top: currentCaption.bottom
                        anchors.topMargin: 2
                        height: 36
                        leftPadding: 10
                        rightPadding: 10
                        verticalAlignment: TextInput.AlignVCenter
                        activeFocusOnTab: true
                        text: view.inputCurrentPassword
                        echoMode: TextInput.Password
                        color: Theme.ink
                        selectionColor: Theme.violetLight
                        selectedTextColor: "#FFFFFF"
                        font.family: Theme.fontFamily
                        font.pixelSize: 18
                        inputMethodHints: Qt.ImhHiddenText | Qt.ImhNoPredictiveText
                        onTextEdited: view.inputCurrentPassword = text
                        Keys.onReturnPressed: view.saveLine("password")
                        Keys.onEnterPressed: view.saveLine("password")
                        Accessible.role: Accessible.EditableText
                        // Its password echo makes it a password field (Accessible.passwordEdit)
                        // by itself; set here as well, it would drop the name.
                        Accessible.name: currentPasswordLine.caption
                        background: Rectangle {
                            radius: 10
                            color: currentField.activeFocus ? "#FFFFFF" : Theme.surfaceSoft
                            border.width: currentField.activeFocus ? 2 : 1
                            border.color: currentField.activeFocus ? Theme.violet : Theme.line
                        }
                    }
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: 1
                        color: Theme.line
                    }
                }
                DetailLine {
                    name: "date"
                    captionKey: "profil_birthday"
                    labelName: "labelDate"
                    inputName: "inputDate"
                    editName: "btnDate"
                    saveName: "btnDateSave"
                    value: view.labelDate
                    inputText: view.inputDate
                    onEdited: text => view.inputDate = text
                }
                DetailLine {
                    name: "adresse"
                    captionKey: "profil_adress"
                    labelName: "labelAdresse"
                    inputName: "inputAdresse"
                    editName: "btnAdresse"
                    saveName: "btnAdresseSave"
                    value: view.labelAdresse
                    inputText: view.inputAdresse
                    onEdited: text => view.inputAdresse = text
                }
                DetailLine {
                    name: "sexe"
                    captionKey: "profil_sexe"
                    labelName: "labelSexe"
                    inputName: "inputSexe"
                    editName: "btnSexe"
                    saveName: "btnSexeSave"
                    value: view.labelSexe
                    inputText: view.inputSexe
                    onEdited: text => view.inputSexe = text
                }
            }
        }

        Text {
            objectName: "labelMessage"
            x: 20
            width: parent.width - 40
            visible: view.message.length > 0
            text: view.message
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.coral
            font.family: Theme.fontFamily
            font.pixelSize: Theme.smallTextSize
            font.bold: true
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        // The tabs, and the add button of the tab shown.
        Item {
            x: 14
            width: parent.width - 28
            height: 50

            Row {
                anchors.left: parent.left
                anchors.right: addButtons.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                TabButton {
                    objectName: "btnTabReceipts"
                    width: (parent.width - parent.spacing) / 2
                    text: Lang.r("profil_tab_receipts")
                    shown: view.currentState === "RECEIPTS"
                    onClicked: view.showReceipts()
                }
                TabButton {
                    objectName: "btnTabFriends"
                    width: (parent.width - parent.spacing) / 2
                    text: Lang.r("profil_tab_friends")
                    shown: view.currentState === "FRIENDS"
                    onClicked: view.showFriends()
                }
            }
            Item {
                id: addButtons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 52
                height: 52
                ButtonSkinIcon {
                    objectName: "btnAddRecette"
                    anchors.centerIn: parent
                    visible: view.currentState === "RECEIPTS"
                    icon.name: "post_add"
                    iconColour: Theme.violet
                    iconSize: 32
                    accessibleName: Lang.r("profil_add_receipt")
                    onClicked: view.addRecipe()
                }
                ButtonSkinIcon {
                    objectName: "btnAddFriends"
                    anchors.centerIn: parent
                    visible: view.currentState === "FRIENDS"
                    icon.name: "person_add"
                    iconColour: Theme.violet
                    iconSize: 32
                    accessibleName: Lang.r("profil_add_friends")
                    onClicked: view.addFriends()
                }
            }
        }
    }

    // The lists on their way, under the tabs.
    BusyRing {
        objectName: "busyLists"
        anchors.horizontalCenter: parent.horizontalCenter
        y: profileHeader.y + profileHeader.height + 24
        running: view.currentState === "FRIENDS" ? view.busy : view.loadingReceipts
    }

    Text {
        objectName: "labelEmpty"
        x: 40
        width: parent.width - 80
        y: profileHeader.y + profileHeader.height + 30
        visible: !view.busy && view.shownList.count === 0
        text: view.currentState === "FRIENDS" ? Lang.r("profil_friends_empty") : Lang.r("profil_receipts_empty")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.inkSoft
        font.family: Theme.fontFamily
        font.pixelSize: Theme.textSize
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}

import QtQuick
import Kelvaro

// One person of the search's people or of a wall's friends: avatar, name, and the friendship
// button of the row's state. Behaviour lives in SearchFriendRowBase; this file lays the row out
// and forwards the button's tap. The list sets `record` (a member or a friendship record).
SearchFriendRowBase {
    id: row
    objectName: "searchFriendRow"
    // An item of its list to a screen reader; its buttons are pressable inside it.
    Accessible.role: Accessible.ListItem
    Accessible.name: row.name

    implicitHeight: 120
    state: currentState
    states: [
        State { name: "NOTFRIEND" },
        State { name: "WAITING" },
        State { name: "ACCEPTING" },
        State { name: "FRIEND" }
    ]

    RoundedCornerSkin {
        id: card
        x: 14
        y: 8
        width: row.width - 28
        height: row.height - 16
        padding: 14

        RoundedShape {
            id: avatarFrame
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 72
            height: 72
            radius: 36
            color: Theme.fade(Theme.violetLight, 0.25)

            // The built-in default avatar until the member's own has arrived.
            Text {
                anchors.centerIn: parent
                visible: row.avatarSource.length === 0
                text: "person"
                font.family: Theme.iconFamily
                font.pixelSize: 50
                color: Theme.violet
                Accessible.ignored: true
            }
            Image {
                objectName: "picture"
                anchors.fill: parent
                visible: row.avatarSource.length > 0
                source: row.avatarSource
                sourceSize: Qt.size(72 * Units.dp * 2, 72 * Units.dp * 2)
                // Scaled off the UI thread: a row shown while its list moves costs no frame.
                asynchronous: true
                smooth: true
                Accessible.ignored: true
            }
        }

        Column {
            anchors.left: avatarFrame.right
            anchors.leftMargin: 14
            anchors.right: friendship.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Text {
                objectName: "labelName"
                width: parent.width
                text: row.name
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
                objectName: "labelState"
                width: parent.width
                visible: text.length > 0
                text: row.stateText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.inkSoft
                font.family: Theme.fontFamily
                font.pixelSize: Theme.smallTextSize
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "labelError"
                width: parent.width
                visible: text.length > 0
                text: row.error
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Theme.coral
                font.family: Theme.fontFamily
                font.pixelSize: Theme.smallTextSize
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // One skin per state; only asking and accepting act.
        Loader {
            id: friendship
            objectName: "friendship"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: !row.isSelf
            sourceComponent: row.currentState === "FRIEND" ? friendSkin
                           : row.currentState === "WAITING" ? waitingSkin
                           : row.currentState === "ACCEPTING" ? acceptingSkin
                           : notFriendSkin
        }
        Component {
            id: notFriendSkin
            ButtonSkinSearchNotFriends {
                objectName: "btnFriendship"
                accessibleName: row.buttonName
                accessibleDescription: row.stateText
                enabled: row.buttonEnabled
                onClicked: row.act()
            }
        }
        Component {
            id: waitingSkin
            ButtonSkinSearchWaiting {
                objectName: "btnFriendship"
                accessibleName: row.buttonName
                accessibleDescription: row.stateText
                enabled: false
            }
        }
        Component {
            id: acceptingSkin
            ButtonSkinSearchAccepting {
                objectName: "btnFriendship"
                accessibleName: row.buttonName
                accessibleDescription: row.stateText
                enabled: row.buttonEnabled
                onClicked: row.act()
            }
        }
        Component {
            id: friendSkin
            ButtonSkinSearchFriends {
                objectName: "btnFriendship"
                accessibleName: row.buttonName
                accessibleDescription: row.stateText
                enabled: false
            }
        }

        BusyRing {
            anchors.centerIn: friendship
            running: row.busy
        }
    }
}

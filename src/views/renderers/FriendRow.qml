pragma ComponentBehavior: Bound
import QtQuick
import Kelvaro

// One friendship on the profile: the other member's avatar and name and the buttons of its
// state; removing asks first. Behaviour lives in FriendRowBase; this file lays the row out and forwards the taps.
FriendRowBase {
    id: row
    objectName: "friendRow"
    // An item of its list to a screen reader; its buttons are pressable inside it.
    Accessible.role: Accessible.ListItem
    Accessible.name: row.name

    // The model's roles: the friendship record and its id.
    required friendship
    required property real friendshipId
    required property int index

    implicitHeight: 145

    ConfirmDialog {
        id: confirm
        onConfirmed: row.confirmRemove()
        onCancelled: row.cancelRemove()
    }
    state: currentState
    states: [
        State { name: "FRIEND" },
        State { name: "WAITING" },
        State { name: "ACCEPTING" }
    ]

    RoundedCornerSkin {
        id: card
        x: 14
        y: 10
        width: row.width - 28
        height: row.height - 20
        padding: 16

        RoundedShape {
            id: avatarFrame
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 88
            height: 88
            radius: 44
            color: Theme.fade(Theme.violetLight, 0.25)

            // The built-in default avatar until the member's own has arrived.
            Text {
                anchors.centerIn: parent
                visible: row.avatarSource.length === 0
                text: "person"
                font.family: Theme.iconFamily
                font.pixelSize: 60
                color: Theme.violet
                Accessible.ignored: true
            }
            Image {
                objectName: "imageAvatar"
                anchors.fill: parent
                visible: row.avatarSource.length > 0
                source: row.avatarSource
                sourceSize: Qt.size(88 * Units.dp * 2, 88 * Units.dp * 2)
                // Scaled off the UI thread: a row shown while its list moves costs no frame.
                asynchronous: true
                smooth: true
            }
        }
        Text {
            objectName: "labelName"
            anchors.left: avatarFrame.right
            anchors.leftMargin: 16
            anchors.right: buttons.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: row.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            wrapMode: Text.Wrap
            maximumLineCount: 2
            color: Theme.ink
            font.family: Theme.fontFamily
            font.pixelSize: Theme.textSize
            font.bold: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            // A mark, not a button: the other member has not answered yet.
            Item {
                objectName: "waitingMark"
                visible: row.currentState === "WAITING"
                width: 52
                height: 52
                Accessible.role: Accessible.StaticText
                Accessible.name: row.waitingName
                Text {
                    anchors.centerIn: parent
                    text: "hourglass_empty"
                    font.family: Theme.iconFamily
                    font.pixelSize: 30
                    color: Theme.amber
                    Accessible.ignored: true
                }
            }
            ButtonSkinIcon {
                objectName: "btnAccept"
                visible: row.currentState === "ACCEPTING"
                icon.name: "check_circle"
                iconColour: Theme.mintDeep
                iconSize: 34
                accessibleName: row.acceptName
                onClicked: row.accept()
            }
            ButtonSkinIcon {
                objectName: "btnRemove"
                icon.name: row.currentState === "FRIEND" ? "person_remove" : "close"
                iconColour: Theme.coral
                iconSize: 32
                accessibleName: row.removeName
                onClicked: {
                    // The action as the button names it, for the friendship asked about.
                    confirm.confirmText = row.removeName
                    confirm.open(row.askRemove())
                }
            }
        }
    }
}

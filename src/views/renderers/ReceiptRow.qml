pragma ComponentBehavior: Bound
import QtQuick
import Kelvaro

// One of the member's posts on the profile: title and date, edit, and delete once confirmed.
// Behaviour lives in ReceiptRowBase; this file lays the row out and forwards the taps.
ReceiptRowBase {
    id: row
    objectName: "receiptRow"
    // An item of its list to a screen reader; its buttons are pressable inside it.
    Accessible.role: Accessible.ListItem
    Accessible.name: row.title
    Accessible.description: row.created

    // The model's roles: the post record and its id.
    required node
    required property real nodeId
    required property int index

    implicitHeight: 104

    ConfirmDialog {
        id: confirm
        onConfirmed: row.confirmRemove()
        onCancelled: row.cancelRemove()
    }

    RoundedCornerSkin {
        id: card
        x: 14
        y: 8
        width: row.width - 28
        height: row.height - 16
        padding: 14

        Column {
            anchors.left: parent.left
            anchors.right: buttons.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            Text {
                objectName: "labelTitle"
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.violetDeep
                font.family: Theme.fontFamily
                font.pixelSize: Theme.textSize
                font.bold: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "labelDate"
                width: parent.width
                text: row.created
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
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            ButtonSkinIcon {
                objectName: "btnEdit"
                icon.name: "edit"
                iconColour: Theme.violet
                iconSize: 30
                accessibleName: row.editName
                onClicked: row.edit()
            }
            ButtonSkinIcon {
                objectName: "btnDelete"
                icon.name: "delete_outline"
                iconColour: Theme.coral
                iconSize: 30
                accessibleName: row.deleteName
                onClicked: confirm.open(row.askRemove())
            }
        }
    }
}

import QtQuick
import Kelvaro

// The look of a two-way switch: a track with a knob and the label of the current side,
// "Recette" when selected and "Actualité" when not. To a screen reader it is a check box named
// by its label, whose description says what the other side is; its press action toggles it,
// as a tap does.
ButtonSkin {
    id: control

    property string labelSelected: Lang.r("kind_recette")
    property string labelUnselected: Lang.r("kind_actualite")

    kind: ButtonSkinState.Text2
    checkable: true
    checked: true
    text: checked ? labelSelected : labelUnselected
    accessibleDescription: checked ? Lang.r("kind_switch_selected") : Lang.r("kind_switch_unselected")
    padding: 6
    leftPadding: 6
    rightPadding: 18
    implicitWidth: track.width + spacing + label.implicitWidth + leftPadding + rightPadding
    implicitHeight: 52

    Accessible.checkable: true
    Accessible.checked: checked

    background: Rectangle {
        radius: height / 2
        color: Theme.surface
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.violet : Theme.line
    }

    contentItem: Item {
        implicitWidth: track.width + control.spacing + label.implicitWidth
        implicitHeight: track.height

        Rectangle {
            id: track
            objectName: "track"
            anchors.verticalCenter: parent.verticalCenter
            width: 72
            height: 38
            radius: height / 2
            color: control.checked ? Theme.violet : Theme.mint
            Behavior on color { ColorAnimation { duration: 120 } }

            Rectangle {
                id: knob
                objectName: "knob"
                width: 30
                height: 30
                radius: 15
                anchors.verticalCenter: parent.verticalCenter
                x: control.checked ? parent.width - width - 4 : 4
                color: "#FFFFFF"
                Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
                Text {
                    anchors.centerIn: parent
                    text: control.checked ? "menu_book" : "campaign"
                    font.family: Theme.iconFamily
                    font.pixelSize: 20
                    color: control.checked ? Theme.violet : Theme.mintDeep
                    Accessible.ignored: true
                }
            }
        }
        Text {
            id: label
            objectName: "labelDisplay"
            anchors.left: track.right
            anchors.leftMargin: control.spacing
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            color: control.checked ? Theme.violetDeep : Theme.mintDeep
            font: control.font
            Accessible.ignored: true
        }
    }
}

import QtQuick
import Kelvaro

// The question asked before an action that cannot be undone ("Supprimer « X » ?"), with that
// action and "Annuler". Declared where the action is (a list row, say) and shown over the whole
// of the outermost view around it, so the frame's buttons wait too. While shown it keeps the
// pointer and the keyboard: Tab and Shift+Tab go between its two choices, Return and space act
// on the one in focus (at first "Annuler"), Escape and a press beside the panel cancel. A screen
// reader finds a dialog named by its question, and each choice described by it.
//
// Its panel is built only while it is shown: a row that carries one costs nothing more to make.
Item {
    id: dialog
    objectName: "confirmDialog"

    property string question
    property string confirmText: Lang.r("mess_delete")
    property string cancelText: Lang.r("mess_cancel")
    readonly property bool shown: panel.active

    // Once closed, one of the two, and only once per question.
    signal confirmed()
    signal cancelled()

    // The item it was declared in, to come back to; and what had the focus before.
    property Item home: null
    property Item focusBefore: null

    visible: shown
    z: 1000
    anchors.fill: parent

    Component.onCompleted: home = parent

    function open(text) {
        if (text !== undefined)
            question = text
        let host = home
        for (let item = home; item; item = item.parent) {
            if (item instanceof BaseView)
                host = item
        }
        focusBefore = dialog.Window.activeFocusItem
        parent = host
        panel.active = true
    }

    function finish(confirm) {
        if (!panel.active)
            return
        panel.active = false
        parent = home
        if (focusBefore)
            focusBefore.forceActiveFocus()
        focusBefore = null
        // Last: what it sets off may take this dialog away with its row.
        if (confirm)
            confirmed()
        else
            cancelled()
    }

    // A press beside the panel cancels; nothing beneath is reached.
    MouseArea {
        anchors.fill: parent
        enabled: dialog.shown
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onClicked: dialog.finish(false)
        onWheel: wheel => wheel.accepted = true
    }

    Loader {
        id: panel
        objectName: "confirmPanel"
        anchors.fill: parent
        active: false
        focus: true
        onLoaded: item.forceActiveFocus()

        sourceComponent: FocusScope {
            id: scope
            anchors.fill: parent
            Keys.onEscapePressed: dialog.finish(false)
            Keys.onBackPressed: dialog.finish(false)
            onActiveFocusChanged: if (activeFocus) cancelButton.forceActiveFocus()

            Rectangle {
                anchors.fill: parent
                color: "#662B2340"
            }

            RoundedCornerSkin {
                id: box
                objectName: "confirmBox"
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 440)
                height: column.height + 2 * padding
                padding: 22

                Accessible.role: Accessible.Dialog
                Accessible.name: dialog.question

                // Taken here: a press on the panel is no press beside it.
                MouseArea {
                    parent: box
                    anchors.fill: parent
                    z: -1
                }

                Column {
                    id: column
                    width: box.width - 2 * box.padding
                    spacing: 14

                    Text {
                        objectName: "confirmQuestion"
                        width: parent.width
                        text: dialog.question
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.ink
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.textSize
                        font.bold: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    // One under the other: the longest caption ("Retirer de mes amis") fits a
                    // phone's width whole.
                    SkinFillButton {
                        id: confirmButton
                        objectName: "confirmYes"
                        width: parent.width
                        height: 56
                        fillColour: Theme.coral
                        labelColour: Theme.onColour
                        text: dialog.confirmText
                        accessibleDescription: dialog.question
                        KeyNavigation.tab: cancelButton
                        KeyNavigation.backtab: cancelButton
                        Keys.onReturnPressed: dialog.finish(true)
                        Keys.onEnterPressed: dialog.finish(true)
                        onClicked: dialog.finish(true)
                        FocusRing { target: confirmButton }
                    }
                    ButtonSkinText2 {
                        id: cancelButton
                        objectName: "confirmNo"
                        width: parent.width
                        height: 56
                        text: dialog.cancelText
                        accessibleDescription: dialog.question
                        KeyNavigation.tab: confirmButton
                        KeyNavigation.backtab: confirmButton
                        Keys.onReturnPressed: dialog.finish(false)
                        Keys.onEnterPressed: dialog.finish(false)
                        onClicked: dialog.finish(false)
                        FocusRing { target: cancelButton }
                    }
                }
            }
        }
    }

    // Where the keyboard is, in sight.
    component FocusRing: Rectangle {
        required property Item target
        anchors.fill: parent
        anchors.margins: -4
        radius: height / 2
        color: "transparent"
        border.width: 3
        border.color: Theme.violet
        visible: target.activeFocus
    }
}

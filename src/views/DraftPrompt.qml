import QtQuick
import Kelvaro

// Over a form that opens on a draft the member left: "Reprendre le brouillon ?" with its first
// words, and two answers. Until one is given the form beneath takes no tap and no key, and Tab
// goes from one answer to the other. Below it, when the drafts' file went wrong, a line that says
// so until it is closed. The form's FormDraft does the work; this file lays it out.
Item {
    id: prompt
    required property FormDraft draft
    // Where the focus goes once the question is answered.
    property Item focusAfter: null

    anchors.fill: parent
    z: 50

    function answered() {
        if (focusAfter)
            focusAfter.forceActiveFocus()
    }

    // Beneath the question the form is off, so that neither a key nor a screen reader's press
    // reaches it; what was on comes back on once it is answered.
    property var covered: []
    function cover(on) {
        for (const item of covered)
            item.enabled = true
        covered = []
        if (!on || !parent)
            return
        const off = []
        const items = parent.children
        for (let i = 0; i < items.length; ++i) {
            const item = items[i]
            if (item !== prompt && item.enabled) {
                item.enabled = false
                off.push(item)
            }
        }
        covered = off
    }
    Connections {
        target: prompt.draft
        function onOfferedChanged() { prompt.cover(prompt.draft.offered) }
    }
    Component.onCompleted: cover(draft.offered)

    // The question, over a veil that keeps the form from taps.
    Rectangle {
        id: veil
        objectName: "draftPrompt"
        anchors.fill: parent
        visible: prompt.draft.offered
        color: Theme.fade(Theme.ink, 0.45)
        Accessible.role: Accessible.Dialog
        Accessible.name: Lang.r("draft_question")
        Accessible.description: labelPreview.text
        Accessible.ignored: !visible

        onVisibleChanged: if (visible) btnResume.forceActiveFocus()

        // Taps and wheel turns on the veil stop here.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel => wheel.accepted = true
        }

        RoundedCornerSkin {
            id: card
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 460)
            height: column.height + 2 * padding
            padding: 22

            Column {
                id: column
                width: card.width - 2 * card.padding
                spacing: 14

                Text {
                    objectName: "labelDraftQuestion"
                    width: parent.width
                    text: Lang.r("draft_question")
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: Theme.violetDeep
                    font.family: Theme.fontFamily
                    font.pixelSize: 24
                    font.bold: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    id: labelPreview
                    objectName: "labelDraftPreview"
                    width: parent.width
                    visible: text.length > 0
                    text: {
                        const words = prompt.draft.preview.length > 0 ? "« " + prompt.draft.preview + " »" : ""
                        const photo = prompt.draft.offeredPhoto ? Lang.r("draft_with_photo") : ""
                        return [words, photo].filter(part => part.length > 0).join(" ")
                    }
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    color: Theme.ink
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.smallTextSize + 1
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Flow {
                    width: parent.width
                    spacing: 12
                    // Side by side when both fit, one above the other on a narrow screen.
                    readonly property real half: (width - spacing) / 2
                    readonly property bool stacked: half < 150

                    ButtonSkinCalc {
                        id: btnResume
                        objectName: "btnDraftResume"
                        width: parent.stacked ? parent.width : parent.half
                        height: 60
                        faceColour: Theme.violet
                        font.pixelSize: 20
                        icon.name: "restore"
                        iconSize: 24
                        text: Lang.r("draft_resume")
                        KeyNavigation.tab: btnDiscard
                        KeyNavigation.backtab: btnDiscard
                        Keys.onReturnPressed: activate()
                        Keys.onEnterPressed: activate()
                        onClicked: {
                            prompt.draft.resume()
                            prompt.answered()
                        }
                    }
                    ButtonSkinText2 {
                        id: btnDiscard
                        objectName: "btnDraftDiscard"
                        width: parent.stacked ? parent.width : parent.half
                        height: 60
                        icon.name: "delete_outline"
                        iconSize: 24
                        text: Lang.r("draft_discard")
                        KeyNavigation.tab: btnResume
                        KeyNavigation.backtab: btnResume
                        Keys.onReturnPressed: activate()
                        Keys.onEnterPressed: activate()
                        onClicked: {
                            prompt.draft.discard()
                            prompt.answered()
                        }
                    }
                }
            }
        }
    }

    // What went wrong with the drafts' file, at the top of the form, until it is closed.
    Rectangle {
        objectName: "draftNotice"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 8
        visible: prompt.draft.notice.length > 0 && !prompt.draft.offered
        height: Math.max(labelNotice.implicitHeight, btnCloseNotice.height) + 16
        radius: Theme.fieldRadius
        color: Theme.fade(Theme.amber, 0.95)

        Text {
            id: labelNotice
            objectName: "labelDraftNotice"
            anchors.left: parent.left
            anchors.right: btnCloseNotice.left
            anchors.margins: 12
            anchors.verticalCenter: parent.verticalCenter
            text: prompt.draft.notice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.ink
            font.family: Theme.fontFamily
            font.pixelSize: Theme.smallTextSize
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        ButtonSkinIcon {
            id: btnCloseNotice
            objectName: "btnDraftNoticeClose"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            icon.name: "close"
            accessibleName: Lang.r("draft_close")
            Keys.onReturnPressed: activate()
            Keys.onEnterPressed: activate()
            onClicked: prompt.draft.clearNotice()
        }
    }
}

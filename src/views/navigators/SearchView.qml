pragma ComponentBehavior: Bound
import QtQuick
import Kelvaro

// The search: a query field and its button, two tabs (recipes, people) and the list of the tab
// shown. Behaviour lives in SearchViewBase; this file lays the screen out and forwards the taps.
SearchViewBase {
    id: view
    objectName: "searchView"

    state: currentState
    states: [
        State { name: "RECEIPTS" },
        State { name: "FRIENDS" }
    ]

    Component.onCompleted: view.open()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // The query and the search button.
    Item {
        id: bar
        objectName: "bar"
        x: 14
        y: 12
        width: parent.width - 28
        height: 58

        Rectangle {
            id: field
            anchors.left: parent.left
            anchors.right: buttonSearch.left
            anchors.rightMargin: 10
            height: parent.height
            radius: Theme.fieldRadius
            color: textInput.activeFocus ? Theme.surface : Theme.surfaceSoft
            border.width: textInput.activeFocus ? 2 : 1
            border.color: textInput.activeFocus ? Theme.violet : Theme.line

            // Tapping anywhere in the frame types in the field.
            TapHandler {
                onTapped: textInput.forceActiveFocus()
            }

            TextInput {
                id: textInput
                objectName: "textInput"
                anchors.fill: parent
                leftPadding: 18
                rightPadding: 18
                verticalAlignment: TextInput.AlignVCenter
                clip: true
                color: Theme.ink
                selectionColor: Theme.violetLight
                selectedTextColor: Theme.onColour
                selectByMouse: true
                font.family: Theme.fontFamily
                font.pixelSize: 19
                // The keyboard's enter key searches, as the button does.
                onAccepted: view.search(text)

                Accessible.role: Accessible.EditableText
                Accessible.name: Lang.r("search_input")
                Accessible.searchEdit: true
            }
            Text {
                objectName: "prompt"
                anchors.fill: parent
                leftPadding: 18
                rightPadding: 18
                verticalAlignment: Text.AlignVCenter
                visible: textInput.length === 0 && textInput.preeditText.length === 0
                text: Lang.r("search_input")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.inkSoft
                font.family: Theme.fontFamily
                font.pixelSize: 19
                Accessible.ignored: true
            }
        }
        SkinFillButton {
            id: buttonSearch
            objectName: "buttonSearch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 58
            height: 58
            padding: 12
            // A filled round button with its icon (the icon kinds have no fill).
            kind: ButtonSkinState.Bannier
            radius: width / 2
            fillColour: Theme.violet
            labelColour: Theme.onColour
            icon.name: "search"
            iconSize: 30
            accessibleName: Lang.r("search_input")
            onClicked: view.search(textInput.text)
        }
    }

    Text {
        id: labelError
        objectName: "labelError"
        anchors.top: bar.bottom
        anchors.topMargin: visible ? 8 : 0
        x: 20
        width: parent.width - 40
        height: visible ? implicitHeight : 0
        visible: text.length > 0
        text: view.error
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Theme.coral
        font.family: Theme.fontFamily
        font.pixelSize: Theme.smallTextSize
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // The two tabs; the one shown is filled and disabled.
    Row {
        id: tabs
        objectName: "tabs"
        anchors.top: labelError.bottom
        anchors.topMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10

        component SearchTab: ButtonSkinText2 {
            property bool shown: false
            width: Math.min(200, (view.width - 28 - 10) / 2)
            height: 46
            padding: 8
            font.pixelSize: Theme.smallTextSize
            enabled: !shown
            // The shown tab is disabled, not dimmed.
            opacity: 1
            fillColour: shown ? Theme.violet : Theme.surfaceSoft
            labelColour: shown ? Theme.onColour : Theme.violet
            accessibleDescription: shown ? Lang.r("search_tab_shown") : ""
        }
        SearchTab {
            id: buttonReceipt
            objectName: "buttonReceipt"
            text: Lang.r("search_receipts")
            shown: view.state === "RECEIPTS"
            onClicked: view.showReceipts()
        }
        SearchTab {
            id: buttonPeople
            objectName: "buttonPeople"
            text: Lang.r("search_friends")
            shown: view.state === "FRIENDS"
            onClicked: view.showFriends()
        }
    }

    Item {
        id: body
        anchors.top: tabs.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true

        // The recipes found (state RECEIPTS); choosing a row opens it.
        ListView {
            id: list
            objectName: "list"
            anchors.fill: parent
            visible: view.state === "RECEIPTS"
            model: view.collectionReceipt
            reuseItems: true
            cacheBuffer: 600
            topMargin: 4
            bottomMargin: 20
            currentIndex: view.selectedReceipt
            highlightFollowsCurrentItem: false
            Accessible.role: Accessible.List
            Accessible.name: Lang.r("search_receipts")

            delegate: SearchReceiptRow {
                width: list.width
                selected: index === view.selectedReceipt
                onChosen: view.openReceipt(index)
            }
        }

        // The people found (state FRIENDS); a row acts through its button alone.
        ListView {
            id: listPeople
            objectName: "listPeople"
            anchors.fill: parent
            visible: view.state === "FRIENDS"
            model: view.collectionFriends
            reuseItems: true
            cacheBuffer: 600
            topMargin: 4
            bottomMargin: 20
            Accessible.role: Accessible.List
            Accessible.name: Lang.r("search_friends")

            delegate: SearchFriendRow {
                id: personRow
                required property var user
                required property real userId
                required property int index
                width: listPeople.width
                record: user

                Connections {
                    target: view
                    function onFriendshipsChanged() {
                        personRow.refreshState()
                    }
                }
            }
        }

        BusyRing {
            objectName: "busy"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 18
            running: view.state === "RECEIPTS" ? view.receiptsBusy : view.friendsBusy
        }

        Text {
            objectName: "labelEmpty"
            anchors.centerIn: parent
            width: parent.width - 80
            visible: text.length > 0 && (view.state === "RECEIPTS" ? list.count === 0 && !view.receiptsBusy
                                                                   : listPeople.count === 0 && !view.friendsBusy)
            text: view.state === "RECEIPTS" ? view.receiptsEmptyText : view.friendsEmptyText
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
}

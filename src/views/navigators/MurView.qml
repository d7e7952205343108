pragma ComponentBehavior: Bound
import QtQuick
import Kelvaro

// A member's wall: the owner's header with the report button, three tabs, and either the posts
// (the feed's rows) or the friends. Behaviour lives in MurViewBase; this file lays the screen out,
// forwards the taps and tells it where the post list stands after each move.
MurViewBase {
    id: view
    objectName: "murView"

    state: currentState
    states: [
        State { name: "list" },
        State { name: "profile" }
    ]

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // The owner: avatar, name, address, and the report button.
    Item {
        id: header
        objectName: "header"
        x: 14
        y: 12
        width: parent.width - 28
        height: 96

        Rectangle {
            id: avatarFrame
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 88
            height: 88
            radius: 44
            color: Theme.fade(Theme.violetLight, 0.25)
            Accessible.role: Accessible.Graphic
            Accessible.name: Lang.r("mure_avatar")

            // The built-in default picture until the member's own has arrived.
            Text {
                anchors.centerIn: parent
                visible: view.avatarSource.length === 0
                text: "person"
                font.family: Theme.iconFamily
                font.pixelSize: 62
                color: Theme.violet
                Accessible.ignored: true
            }
            Image {
                id: bitmapImagePicture
                objectName: "bitmapImagePicture"
                anchors.fill: parent
                visible: view.avatarSource.length > 0
                source: view.avatarSource
                sourceSize: Qt.size(88 * Units.dp * 2, 88 * Units.dp * 2)
                asynchronous: false
                smooth: true
                Accessible.ignored: true
            }
        }
        Column {
            anchors.left: avatarFrame.right
            anchors.leftMargin: 14
            anchors.right: bnReport.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            Text {
                objectName: "labelNicename"
                width: parent.width
                text: view.nicename
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 2
                wrapMode: Text.Wrap
                color: Theme.ink
                font.family: Theme.fontFamily
                font.pixelSize: 23
                font.bold: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                id: labelAdresse
                objectName: "labelAdresse"
                width: parent.width
                visible: text.length > 0
                text: view.address
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 2
                wrapMode: Text.Wrap
                color: Theme.inkSoft
                font.family: Theme.fontFamily
                font.pixelSize: Theme.smallTextSize
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        ButtonSkinText2 {
            id: bnReport
            objectName: "bnReport"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: reportMetrics.advanceWidth + iconSize + spacing + leftPadding + rightPadding + 4
            height: 40
            padding: 10
            spacing: 6
            font.pixelSize: Theme.smallTextSize
            font.bold: false
            labelColour: Theme.inkSoft
            icon.name: "outlined_flag"
            iconSize: 18
            text: view.reporting
            onClicked: view.report()
            TextMetrics {
                id: reportMetrics
                font: bnReport.font
                text: bnReport.text
            }
        }
    }

    // The three tabs; the one shown is filled. Each tap reloads, the shown one too.
    Row {
        id: tabs
        objectName: "tabs"
        anchors.top: header.bottom
        anchors.topMargin: 10
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8

        component WallTab: ButtonSkinText2 {
            property bool shown: false
            width: Math.min(150, (view.width - 28 - 16) / 3)
            height: 44
            padding: 8
            font.pixelSize: Theme.smallTextSize
            fillColour: shown ? Theme.violet : Theme.surfaceSoft
            labelColour: shown ? Theme.onColour : Theme.violet
            accessibleDescription: shown ? Lang.r("mure_tab_shown") : ""
        }
        WallTab {
            objectName: "tabAll"
            text: Lang.r("mure_tab_all")
            shown: view.tab === "ALL"
            onClicked: view.showAll()
        }
        WallTab {
            objectName: "tabReceipts"
            text: Lang.r("mure_tab_receipts")
            shown: view.tab === "RECEIPTS"
            onClicked: view.showReceipts()
        }
        WallTab {
            objectName: "tabFriends"
            text: Lang.r("mure_tab_friends")
            shown: view.tab === "FRIENDS"
            onClicked: view.showFriends()
        }
    }

    Item {
        id: body
        anchors.top: tabs.bottom
        anchors.topMargin: 6
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true

        // The posts, with the feed's rows (state "list").
        ListView {
            id: list2
            objectName: "list2"
            anchors.fill: parent
            visible: view.state === "list"
            model: view.collection
            reuseItems: true
            cacheBuffer: 800
            boundsBehavior: Flickable.DragAndOvershootBounds
            topMargin: 4
            // Room for the indicator of the next page under the last row.
            bottomMargin: 80
            Accessible.role: Accessible.List
            Accessible.name: view.tab === "RECEIPTS" ? Lang.r("mure_tab_receipts") : Lang.r("mure_tab_all")

            delegate: ActualityRow {
                width: list2.width
            }

            // The row at the bottom edge; the room under a short list counts as the last row.
            function lastVisibleIndex() {
                const bottom = contentY + height - 1
                const found = indexAt(width / 2, bottom)
                if (found >= 0)
                    return found
                return count > 0 && bottom >= originY + contentHeight - 1 ? count - 1 : -1
            }

            onContentYChanged: view.scrollChanged(contentY - originY + topMargin, lastVisibleIndex())
            Component.onCompleted: view.listCreated()
        }

        // The owner's friends (state "profile"); a row acts through its button alone.
        ListView {
            id: listFriends
            objectName: "listFriends"
            anchors.fill: parent
            visible: view.state === "profile"
            model: view.collectionFriends
            reuseItems: true
            topMargin: 4
            bottomMargin: 20
            Accessible.role: Accessible.List
            Accessible.name: Lang.r("mure_tab_friends")

            delegate: SearchFriendRow {
                id: friendRow
                required property var friendship
                required property int index
                width: listFriends.width
                ownerId: view.ownerId
                record: friendship

                Connections {
                    target: view
                    function onFriendshipsChanged() {
                        friendRow.refreshState()
                    }
                }
            }
        }

        // The next page.
        BusyRing {
            objectName: "busyMore"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            running: view.state === "list" && view.busy && !view.isScrollDown && view.loaded
        }
        // Pulled past the top, a tab, the first load.
        BusyRing {
            objectName: "busyRefresh"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 18
            running: view.state === "list" ? view.busy && (view.isScrollDown || !view.loaded)
                                           : view.friendsBusy && listFriends.count === 0
        }

        Text {
            objectName: "labelEmpty"
            anchors.centerIn: parent
            width: parent.width - 80
            visible: view.state === "list" ? view.loaded && list2.count === 0 && !view.busy
                                           : view.friendsLoaded && listFriends.count === 0 && !view.friendsBusy
            text: view.state === "list" ? view.emptyText : view.friendsEmptyText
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

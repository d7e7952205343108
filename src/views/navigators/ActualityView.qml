pragma ComponentBehavior: Bound
import QtQuick
import Kelvaro

// The feed: one list of posts. Behaviour lives in ActualityViewBase; this file lays the list
// out and tells it where the list stands after each move: how far it is pulled past its top
// and which row is at its bottom edge.
ActualityViewBase {
    id: view
    objectName: "actualityView"

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ListView {
        id: list
        objectName: "list"
        anchors.fill: parent
        model: view.collection
        Accessible.role: Accessible.List
        Accessible.name: Lang.r("actualite")
        reuseItems: true
        cacheBuffer: 800
        boundsBehavior: Flickable.DragAndOvershootBounds
        topMargin: 6
        // Room for the indicator of the next page under the last row.
        bottomMargin: 80

        delegate: ActualityRow {
            width: list.width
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

    // The next page.
    BusyRing {
        objectName: "busyMore"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        running: view.busy && !view.isScrollDown && view.loaded
    }

    // Pulled past the top: the first page again.
    BusyRing {
        objectName: "busyRefresh"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 18
        running: view.busy && (view.isScrollDown || !view.loaded)
    }

    Text {
        objectName: "labelEmpty"
        anchors.centerIn: parent
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
        width: parent.width - 80
        visible: view.loaded && list.count === 0 && !view.busy
        text: view.emptyText
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.inkSoft
        font.family: Theme.fontFamily
        font.pixelSize: Theme.textSize
    }
}

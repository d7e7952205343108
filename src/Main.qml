import QtQuick
import QtQuick.Window
import Kelvaro

// The application's window: a phone-shaped window on a desktop, the whole screen on a phone.
Window {
    id: window
    property alias root: root
    property alias firstView: root.firstView

    width: 480 * root.dp
    height: 800 * root.dp
    visible: true
    title: "Kelvaro"
    color: Theme.background

    Root {
        id: root
        objectName: "root"
        anchors.fill: parent
        focus: true
    }

    // The desktop's gallery: the photo buttons of the publishing form and of the profile open it.
    GalleryDialog {}
}

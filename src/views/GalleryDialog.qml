import QtQuick
import QtQuick.Dialogs
import Kelvaro

// The gallery on a desktop: Qt's own file dialog, photos only. The desktop's native dialog
// when the platform has one, else Qt Quick's, drawn in the window (which fits a phone's
// screen and is reached by keyboard and screen reader like the rest). GalleryLink hands it to
// the gallery, which opens it for the publishing form's and the profile's photo buttons.
FileDialog {
    id: dialog
    objectName: "galleryDialog"
    fileMode: FileDialog.OpenFile
    title: link.title
    acceptLabel: link.acceptLabel
    rejectLabel: link.rejectLabel
    nameFilters: [link.nameFilter]
    currentFolder: link.startFolder
    onAccepted: link.choose(selectedFile)
    onRejected: link.cancel()

    GalleryLink {
        id: link
        objectName: "galleryLink"
        dialog: dialog
    }
}

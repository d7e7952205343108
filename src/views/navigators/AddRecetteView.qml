pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kelvaro

// The publishing form: the kind switch, the title (recipes only), the text, the scope, the
// photo and the publish button, in one framed panel that scrolls. Behaviour lives in
// AddRecetteViewBase; this file lays the two states out, binds the fields and forwards the taps.
AddRecetteViewBase {
    id: view
    objectName: "addRecetteView"
    state: currentState

    states: [
        State { name: "RECETTE" },
        State { name: "ACTUALITE" }
    ]

    // A caption over a field, read as it is.
    component Caption: Text {
        width: parent ? parent.width : 0
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Theme.violetDeep
        font.family: Theme.fontFamily
        font.pixelSize: Theme.smallTextSize + 1
        font.bold: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Flickable {
        id: page
        objectName: "scroller"
        anchors.fill: parent
        // A pinned button has a band of its own below the form, so that it covers no field.
        anchors.bottomMargin: publishSlot.pinned ? btnPublish.height + 24 : 0
        contentWidth: width
        contentHeight: content.height + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content
            x: Math.max(16, (page.width - width) / 2)
            y: 20
            width: Math.min(page.width - 32, 560)
            spacing: 16

            Text {
                objectName: "labelHeading"
                width: parent.width
                text: view.heading
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.violetDeep
                font.family: Theme.fontFamily
                font.pixelSize: 26
                font.bold: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            MyToggleSwitchSkin {
                id: toggleButton
                objectName: "toggleButton"
                checked: view.recipe
                onClicked: view.recipe = checked
            }

            RoundedCornerSkin {
                id: panel
                width: parent.width
                height: form.height + 2 * padding
                padding: 20

                Column {
                    id: form
                    width: panel.width - 2 * panel.padding
                    spacing: 10

                    Caption {
                        text: Lang.r("recette_title")
                        visible: view.recipe
                    }
                    ScrollingNativeTextInputSkin {
                        id: inputTitle
                        objectName: "inputTitle"
                        width: parent.width
                        visible: view.recipe
                        prompt: Lang.r("recette_title")
                        text: view.title
                        onTextChanged: view.title = text
                    }

                    Caption {
                        text: Lang.r("recette_desc")
                    }
                    NativeTextArea {
                        id: inputContent
                        objectName: "inputContent"
                        width: parent.width
                        height: 220
                        parentScroller: page
                        prompt: Lang.r("recette_desc")
                        text: view.content
                        onTextChanged: view.content = text
                    }

                    Caption {
                        text: Lang.r("recette_scope")
                    }
                    T.ComboBox {
                        id: listScope
                        objectName: "listScope"
                        width: parent.width
                        height: 56
                        model: view.collection
                        textRole: "title"
                        valueRole: "id"
                        currentIndex: view.scopeIndex
                        onActivated: index => view.pickScope(index)
                        font.family: Theme.fontFamily
                        font.pixelSize: 19

                        Accessible.name: Lang.r("recette_scope")
                        Accessible.description: displayText
                        Accessible.onPressAction: popup.visible ? popup.close() : popup.open()

                        background: Rectangle {
                            radius: Theme.fieldRadius
                            color: listScope.visualFocus || listScope.popup.visible ? "#FFFFFF" : Theme.surfaceSoft
                            border.width: listScope.visualFocus ? 2 : 1
                            border.color: listScope.visualFocus ? Theme.violet : Theme.line
                        }
                        contentItem: Text {
                            leftPadding: 18
                            rightPadding: 48
                            text: listScope.displayText
                            textFormat: Text.PlainText
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            color: Theme.ink
                            font: listScope.font
                            Accessible.ignored: true
                        }
                        indicator: Text {
                            x: listScope.width - width - 14
                            anchors.verticalCenter: parent.verticalCenter
                            text: listScope.popup.visible ? "expand_less" : "expand_more"
                            font.family: Theme.iconFamily
                            font.pixelSize: 28
                            color: Theme.violet
                            Accessible.ignored: true
                        }
                        delegate: T.ItemDelegate {
                            id: entry
                            required property var modelData
                            required property int index
                            width: listScope.width
                            height: 52
                            text: modelData.title
                            highlighted: listScope.highlightedIndex === index
                            font: listScope.font
                            Accessible.role: Accessible.ListItem
                            Accessible.name: text
                            Accessible.selected: listScope.currentIndex === index
                            Accessible.onPressAction: {
                                listScope.currentIndex = index
                                listScope.activated(index)
                                listScope.popup.close()
                            }
                            contentItem: Text {
                                leftPadding: 18
                                text: entry.text
                                textFormat: Text.PlainText
                                verticalAlignment: Text.AlignVCenter
                                color: listScope.currentIndex === entry.index ? Theme.violet : Theme.ink
                                font: entry.font
                                Accessible.ignored: true
                            }
                            background: Rectangle {
                                color: entry.highlighted || entry.down ? Theme.surfaceSoft : Theme.surface
                            }
                        }
                        popup: T.Popup {
                            y: listScope.height + 4
                            width: listScope.width
                            implicitHeight: contentItem.implicitHeight + 2
                            padding: 1
                            contentItem: ListView {
                                objectName: "listScopeEntries"
                                clip: true
                                implicitHeight: contentHeight
                                model: listScope.popup.visible ? listScope.delegateModel : null
                                currentIndex: listScope.highlightedIndex
                                Accessible.role: Accessible.List
                                Accessible.name: Lang.r("recette_scope")
                            }
                            background: Rectangle {
                                radius: Theme.fieldRadius
                                color: Theme.surface
                                border.width: 1
                                border.color: Theme.line
                            }
                        }
                    }

                    Caption {
                        text: Lang.r("recette_picture2")
                    }
                    Rectangle {
                        width: parent.width
                        height: view.hasPicture ? Math.min(260, width * 0.66) : 72
                        radius: Theme.fieldRadius
                        color: Theme.surfaceSoft
                        border.width: 1
                        border.color: Theme.line
                        clip: true

                        Image {
                            id: bitmapImage
                            objectName: "bitmapImage"
                            anchors.fill: parent
                            anchors.margins: 1
                            visible: view.hasPicture
                            source: view.pictureSource
                            fillMode: Image.PreserveAspectFit
                            asynchronous: false
                            cache: false
                            Accessible.role: Accessible.Graphic
                            Accessible.name: Lang.r("recette_photo")
                        }
                        Text {
                            anchors.centerIn: parent
                            visible: !view.hasPicture && !view.pictureLoading
                            text: Lang.r("recette_no_photo")
                            textFormat: Text.PlainText
                            color: Theme.inkSoft
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.smallTextSize
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        // The chosen photo is being read.
                        BusyRing {
                            objectName: "busyPicture"
                            anchors.centerIn: parent
                            running: view.pictureLoading
                            Accessible.name: Lang.r("picture_loading")
                        }
                    }
                    ButtonSkinText2 {
                        id: btnGallery
                        objectName: "btnGallery"
                        width: parent.width
                        height: 52
                        visible: view.galleryAvailable
                        icon.name: "photo_library"
                        iconSize: 24
                        text: Lang.r("recette_gallery")
                        font.pixelSize: Theme.smallTextSize + 1
                        onClicked: view.pickFromGallery()
                    }
                    ButtonSkinText2 {
                        id: btnCamera
                        objectName: "btnCamera"
                        width: parent.width
                        height: 52
                        visible: view.cameraAvailable
                        icon.name: "photo_camera"
                        iconSize: 24
                        text: Lang.r("recette_camera")
                        font.pixelSize: Theme.smallTextSize + 1
                        onClicked: view.pickFromCamera()
                    }
                }
            }

            Text {
                id: labelError
                objectName: "labelError"
                width: parent.width
                visible: text.length > 0
                text: view.error
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: Theme.coral
                font.family: Theme.fontFamily
                font.pixelSize: Theme.smallTextSize + 1
                font.bold: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Item {
                id: publishSlot
                width: parent.width
                // Pinned when the unscrolled flow would put the button past the screen's edge (a
                // test of the layout alone, not of the scroll, so that pinning cannot undo itself).
                readonly property bool pinned: content.y + y + btnPublish.height + 12 > view.height
                height: pinned ? 0 : btnPublish.height

                // Drawn where the flow puts it, but never below the screen's edge: the main
                // button is in sight without scrolling on a phone's short screen too.
                Item {
                    parent: view
                    x: page.x + content.x
                    y: publishSlot.pinned ? view.height - height - 12
                                          : page.y + content.y + publishSlot.y - page.contentY
                    width: publishSlot.width
                    height: btnPublish.height

                    ButtonSkinCalc {
                        id: btnPublish
                        objectName: "btnPublish"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(parent.width, 320)
                        height: 64
                        enabled: !view.busy
                        icon.name: "send"
                        iconSize: 26
                        text: view.sendLabel
                        accessibleDescription: view.busy ? Lang.r("loading") : ""
                        onClicked: view.publish()
                    }
                    BusyRing {
                        objectName: "busyPublish"
                        anchors.left: btnPublish.right
                        anchors.leftMargin: 10
                        anchors.verticalCenter: btnPublish.verticalCenter
                        running: view.busy
                    }
                }
            }
        }
    }

    // A draft left in this form: taken up again or let go.
    DraftPrompt {
        draft: view.draft
        focusAfter: inputContent.editor
    }
}

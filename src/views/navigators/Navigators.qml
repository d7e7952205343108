import QtQuick
import Kelvaro

// The main navigator's frame: back, title, invitation and profile along the top; the inner
// stack of feature screens; the navigation buttons; the room the banner covers at the bottom.
// Behaviour lives in NavigatorsBase; this file lays it out and forwards the taps.
NavigatorsBase {
    id: view
    objectName: "navigators"
    stack: innerStack

    Rectangle {
        id: topBar
        objectName: "topBar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 84
        color: Theme.violetDeep

        ButtonSkinIcon {
            id: btnBack
            objectName: "btnBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            icon.name: "arrow_back"
            accessibleName: Lang.r("calc_btn_return")
            iconColour: Theme.onColour
            // Still pressable on the last screen, where it only polls.
            opacity: view.depth > 1 ? 1 : 0.45
            onClicked: view.back()
        }

        Text {
            id: labelTitle
            objectName: "labelTitle"
            anchors.left: btnBack.right
            anchors.right: rightButtons.left
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: view.page
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            color: Theme.onColour
            font.family: Theme.fontFamily
            font.pixelSize: Theme.titleSize
            font.bold: true
            // The heading of the screen on view, after every push and every back.
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Row {
            id: rightButtons
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            ButtonSkinIcon {
                id: inviteFacebook
                objectName: "inviteFacebook"
                visible: view.inviteVisible
                icon.name: "group_add"
                accessibleName: Lang.r("invite_friends")
                iconColour: Theme.onColour
                onClicked: view.invite()
            }
            ButtonSkinIcon {
                id: btnProfile
                objectName: "btnProfile"
                icon.name: "account_circle"
                accessibleName: Lang.r("profil_title")
                iconColour: Theme.onColour
                onClicked: view.showProfile()
            }
        }
    }

    // The feature screens.
    ViewNavigator {
        id: innerStack
        objectName: "innerStack"
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: navBar.top
        focus: true
    }

    Rectangle {
        id: navBar
        objectName: "navBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: pub.top
        height: 88
        color: Theme.surface

        Rectangle {
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: 1
            color: Theme.line
        }

        Row {
            id: navButtons
            anchors.fill: parent
            readonly property real slot: width / 5

            ButtonSkinIcon {
                objectName: "btnCalculator"
                width: navButtons.slot
                height: navButtons.height
                icon.name: "calculate"
                accessibleName: Lang.r("calculatrice")
                onClicked: view.showCalculator()
            }
            ButtonSkinIconNotif {
                objectName: "btnMessages"
                width: navButtons.slot
                height: navButtons.height
                icon.name: "mail"
                accessibleName: Lang.r("messages")
                accessibleDescription: AppDatas.notifications > 0 ? Lang.r("unread_count").arg(AppDatas.notifications) : ""
                badgeText: AppDatas.notifications > 0 ? String(AppDatas.notifications) : ""
                onClicked: view.showMessages()
            }
            ButtonSkinIcon {
                objectName: "btnSearch"
                width: navButtons.slot
                height: navButtons.height
                icon.name: "search"
                accessibleName: Lang.r("search_input")
                onClicked: view.showSearch()
            }
            ButtonSkinIcon {
                objectName: "btnFeed"
                width: navButtons.slot
                height: navButtons.height
                icon.name: "dynamic_feed"
                accessibleName: Lang.r("actualite")
                onClicked: view.showFeed()
            }
            ButtonSkinIcon {
                objectName: "btnNewRecipe"
                width: navButtons.slot
                height: navButtons.height
                icon.name: "post_add"
                accessibleName: Lang.r("mess_publish")
                onClicked: view.showAddRecipe()
            }
        }
    }

    // Kept free for the banner, which the ad service draws over the window.
    Item {
        id: pub
        objectName: "pub"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: AppDatas.pubHeight
    }
}

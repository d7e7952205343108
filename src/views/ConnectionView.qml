import QtQuick
import QtQuick.Templates as T
import Kelvaro

// The connection screen: START offers the three ways in; LOGIN, REGISTER and PASSWORD each
// show one form in a framed panel. Behaviour lives in ConnectionViewBase; this file lays the
// states out and forwards the taps and the fields' texts.
ConnectionViewBase {
    id: view
    objectName: "connectionView"
    state: currentState

    states: [
        State { name: "START" },
        State { name: "LOGIN" },
        State { name: "REGISTER" },
        State { name: "PASSWORD" }
    ]

    readonly property bool starting: currentState === "START"

    // A form field: its caption is the prompt inside it.
    component Field: T.TextField {
        id: field
        property string prompt
        property string icon
        width: parent ? parent.width : 0
        height: 58
        leftPadding: icon.length > 0 ? 52 : 18
        rightPadding: 18
        verticalAlignment: TextInput.AlignVCenter
        color: Theme.ink
        selectionColor: Theme.violetLight
        selectedTextColor: "#FFFFFF"
        font.family: Theme.fontFamily
        font.pixelSize: 19
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        // Named by its caption, which is the prompt drawn inside it.
        property string accessibleName: Lang.plain(prompt)
        Accessible.name: accessibleName
        Accessible.passwordEdit: echoMode === TextInput.Password
        background: Rectangle {
            radius: Theme.fieldRadius
            color: field.activeFocus ? "#FFFFFF" : Theme.surfaceSoft
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? Theme.violet : Theme.line
            Text {
                Accessible.ignored: true
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                visible: field.icon.length > 0
                text: field.icon
                font.family: Theme.iconFamily
                font.pixelSize: 24
                color: field.activeFocus ? Theme.violet : Theme.inkSoft
            }
        }
        Text {
            Accessible.ignored: true
            x: field.leftPadding
            width: field.width - field.leftPadding - field.rightPadding
            anchors.verticalCenter: parent.verticalCenter
            visible: field.text.length === 0 && !field.preeditText
            text: field.prompt
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.inkSoft
            font: field.font
        }
    }

    // A panel's top line: the back button and the form's title.
    component FormHeader: Item {
        id: formHeader
        property string title
        property string backName
        width: parent ? parent.width : 0
        height: 52
        ButtonSkinIcon {
            id: backButton
            objectName: formHeader.backName
            anchors.left: parent.left
            anchors.leftMargin: -10
            anchors.verticalCenter: parent.verticalCenter
            icon.name: "arrow_back"
            iconColour: Theme.violet
            accessibleName: Lang.r("calc_btn_return")
            onClicked: view.back()
        }
        Text {
            anchors.left: backButton.right
            Accessible.role: Accessible.Heading
            Accessible.name: Lang.plain(text)
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: formHeader.title
            textFormat: Text.StyledText
            wrapMode: Text.WordWrap
            color: Theme.violetDeep
            font.family: Theme.fontFamily
            font.pixelSize: 22
        }
    }

    // The message line, shared by the forms.
    component MessageLine: Text {
        width: parent ? parent.width : 0
        visible: text.length > 0
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
        text: view.error
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        // A success (an account made, a password sent) must not read as a fault.
        color: view.messageIsSuccess ? Theme.mintDeep : Theme.coral
        font.family: Theme.fontFamily
        font.pixelSize: Theme.smallTextSize + 1
        font.bold: true
    }

    // A turning ring beside a submit button while the service answers.
    component BusyRing: Text {
        id: ring
        visible: view.busy
        text: "autorenew"
        Accessible.role: Accessible.Animation
        Accessible.name: Lang.r("loading")
        Accessible.ignored: !visible
        font.family: Theme.iconFamily
        font.pixelSize: 30
        color: Theme.violet
        RotationAnimator on rotation {
            running: ring.visible
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }

    // Rasterised once per size and kept, so the hand-over from the start screen costs no
    // SVG drawing.
    SvgBackground {
        id: background
        anchors.fill: parent
        source: "qrc:/assets/images/background.svg"
    }

    Flickable {
        id: page
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, content.height + 40)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Item {
            id: content
            width: page.width
            height: view.starting ? page.height : logo.y + logo.height + 24 + forms.height

            // From the kept raster, like the background: drawing the logo's SVG would hold the
            // hand-over's first frame back.
            SvgBackground {
                id: logo
                objectName: "img_logo"
                anchors.horizontalCenter: parent.horizontalCenter
                y: view.starting ? 64 : 28
                width: view.starting ? 320 : 220
                height: width * 140 / 360
                source: "qrc:/assets/images/logo.svg"
            }

            // START: the slogan, the three ways in, the web site and the version.
            Column {
                id: slogan
                objectName: "slogan"
                visible: view.starting
                anchors.horizontalCenter: parent.horizontalCenter
                // Under the violet band, on the light page.
                y: 296
                spacing: 4
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: Lang.plain(text)
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Lang.r("new_generation_of")
                    textFormat: Text.PlainText
                    color: Theme.inkSoft
                    font.family: Theme.fontFamily
                    font.pixelSize: 17
                    font.letterSpacing: 4
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: Lang.plain(text)
                    anchors.horizontalCenter: parent.horizontalCenter
                    topPadding: 4
                    text: Lang.r("vap")
                    textFormat: Text.PlainText
                    color: Theme.violetDeep
                    font.family: Theme.fontFamily
                    font.pixelSize: 64
                    font.weight: Font.Black
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: Lang.plain(text)
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Lang.r("share_your_flavors")
                    textFormat: Text.PlainText
                    color: Theme.mintDeep
                    font.family: Theme.fontFamily
                    font.pixelSize: 22
                    font.italic: true
                }
            }

            Column {
                id: startButtons
                visible: view.starting
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: footer.top
                anchors.bottomMargin: 28
                width: Math.min(parent.width - 60, 400)
                spacing: 16

                ButtonSkinConnectionFacebook {
                    id: btnfacebook
                    objectName: "btnfacebook"
                    width: parent.width
                    height: 64
                    enabled: view.facebookAvailable
                    text: Lang.tf("btn_facebook")
                    onClicked: view.facebook()
                }
                ButtonSkinConnectionRegister {
                    objectName: "btnRegister"
                    width: parent.width
                    height: 64
                    text: Lang.tf("btn_register")
                    onClicked: view.showRegister()
                }
                ButtonSkinConnectionEmail {
                    objectName: "btnLogin"
                    width: parent.width
                    height: 64
                    text: Lang.tf("btn_login")
                    onClicked: view.showLogin()
                }
                Text {
                    objectName: "labelFacebookUnavailable"
                    width: parent.width
                    // Gives its room to the message line while there is one: the disabled button
                    // still shows that Facebook is out of reach.
                    visible: !view.facebookAvailable && view.error.length === 0
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    text: Lang.r("connection_facebook_unavailable")
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.inkSoft
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                }
                // Why the screen came back (the service lost) or where a link would have led.
                MessageLine {
                    objectName: "labelErrorStart"
                }
            }

            Column {
                id: footer
                visible: view.starting
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 22 + AppDatas.pubHeight
                spacing: 6

                Text {
                    id: linkWebsite
                    objectName: "linkWebsite"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Lang.r("cgu")
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.smallTextSize
                    font.underline: true
                    color: Theme.violet
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    Accessible.onPressAction: view.openWebsite()
                    TapHandler {
                        onTapped: view.openWebsite()
                    }
                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                }
                Text {
                    objectName: "labelVersion"
                    anchors.horizontalCenter: parent.horizontalCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: Lang.r("connection_version").arg(view.version)
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    color: Theme.inkSoft
                }
            }

            // The forms, one at a time.
            Item {
                id: forms
                visible: !view.starting
                anchors.top: logo.bottom
                anchors.topMargin: 24
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width - 40, 440)
                height: view.currentState === "LOGIN" ? loginForm.height
                      : view.currentState === "REGISTER" ? registerForm.height
                      : passwordForm.height

                // Each form is built the first time its state comes and kept from then on: the
                // hand-over from the start screen builds the three ways in and nothing more. The
                // fields' texts live in the view, so nothing typed depends on when a form was built.
                function buildForm() {
                    if (view.currentState === "LOGIN")
                        loginForm.active = true
                    else if (view.currentState === "REGISTER")
                        registerForm.active = true
                    else if (view.currentState === "PASSWORD")
                        passwordForm.active = true
                }
                Component.onCompleted: buildForm()
                Connections {
                    target: view
                    function onCurrentStateChanged() { forms.buildForm() }
                }

                Loader {
                    id: loginForm
                    width: parent.width
                    visible: view.currentState === "LOGIN"
                    active: false
                    sourceComponent: RoundedCornerSkin {
                        id: loginPanel
                        objectName: "loginPanel"
                        height: loginColumn.height + 2 * padding

                        Column {
                            id: loginColumn
                            width: loginPanel.width - 2 * loginPanel.padding
                            spacing: 16

                            FormHeader {
                                backName: "btnBackLogin"
                                title: Lang.tf("btn_login")
                            }
                            Field {
                                id: username
                                objectName: "username"
                                icon: "person"
                                prompt: Lang.r("username")
                                text: view.username
                                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                                onTextChanged: view.username = text
                                onAccepted: password.forceActiveFocus()
                            }
                            Field {
                                id: password
                                objectName: "password"
                                icon: "lock"
                                prompt: Lang.r("password")
                                echoMode: TextInput.Password
                                text: view.password
                                onTextChanged: view.password = text
                                onAccepted: view.submit()
                            }
                            Text {
                                objectName: "linkForget"
                                anchors.right: parent.right
                                text: Lang.r("forget")
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.smallTextSize
                                font.underline: true
                                color: Theme.violet
                                Accessible.role: Accessible.Button
                                Accessible.name: text
                                Accessible.onPressAction: view.showPassword()
                                TapHandler {
                                    onTapped: view.showPassword()
                                }
                            }
                            Item {
                                width: parent.width
                                height: 60
                                ButtonSkinConnexion {
                                    objectName: "btnSubmitLogin"
                                    anchors.centerIn: parent
                                    width: Math.min(parent.width, 280)
                                    height: 58
                                    icon.name: "login"
                                    text: Lang.r("connection_login")
                                    onClicked: view.submit()
                                }
                                BusyRing {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            MessageLine {
                                objectName: "labelError"
                            }
                        }
                    }
                }

                Loader {
                    id: registerForm
                    width: parent.width
                    visible: view.currentState === "REGISTER"
                    active: false
                    sourceComponent: RoundedCornerSkin {
                        id: registerPanel
                        objectName: "registerPanel"
                        height: registerColumn.height + 2 * padding

                        Column {
                            id: registerColumn
                            width: registerPanel.width - 2 * registerPanel.padding
                            spacing: 14

                            FormHeader {
                                backName: "btnBackRegister"
                                title: Lang.tf("btn_register")
                            }
                            Field {
                                objectName: "usernameR"
                                icon: "person"
                                prompt: Lang.r("register_username")
                                text: view.usernameR
                                onTextChanged: view.usernameR = text
                            }
                            Field {
                                objectName: "passwordR"
                                icon: "lock"
                                prompt: Lang.r("register_password")
                                echoMode: TextInput.Password
                                text: view.passwordR
                                onTextChanged: view.passwordR = text
                            }
                            Field {
                                objectName: "emailR"
                                icon: "mail"
                                prompt: Lang.r("register_email")
                                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                                text: view.emailR
                                onTextChanged: view.emailR = text
                            }
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: Lang.plain(text)
                                width: parent.width
                                text: Lang.r("register_champ")
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                color: Theme.inkSoft
                                font.family: Theme.fontFamily
                                font.pixelSize: 14
                            }
                            // The optional photo: the button until one is taken, then the photo.
                            Item {
                                width: parent.width
                                height: Math.max(92, photoTexts.height + 8)
                                Item {
                                    id: photoSlot
                                    width: 84
                                    height: 84
                                    anchors.verticalCenter: parent.verticalCenter

                                    T.AbstractButton {
                                        id: btnImageProfile
                                        objectName: "btnImageProfile"
                                        anchors.fill: parent
                                        visible: !view.hasPicture
                                        enabled: view.cameraAvailable
                                        opacity: enabled ? (down ? 0.7 : 1) : 0.45
                                        Accessible.role: Accessible.Button
                                        Accessible.name: Lang.plain(Lang.r("register_picture"))
                                        Accessible.description: view.pictureUnavailable
                                        Accessible.onPressAction: if (enabled) view.takePicture()
                                        onClicked: view.takePicture()
                                        background: Rectangle {
                                            radius: width / 2
                                            color: Theme.fade(Theme.mint, 0.16)
                                            border.width: 2
                                            border.color: Theme.mint
                                        }
                                        contentItem: Text {
                                            text: "add_a_photo"
                                            horizontalAlignment: Text.AlignHCenter
                                            verticalAlignment: Text.AlignVCenter
                                            font.family: Theme.iconFamily
                                            font.pixelSize: 36
                                            color: Theme.mintDeep
                                        }
                                        HoverHandler {
                                            cursorShape: Qt.PointingHandCursor
                                        }
                                    }
                                    Image {
                                        id: imageProfile
                                        objectName: "imageProfile"
                                        anchors.fill: parent
                                        visible: view.hasPicture
                                        source: view.pictureSource
                                        sourceSize: Qt.size(84 * Units.dp * 2, 84 * Units.dp * 2)
                                        asynchronous: false
                                    }
                                }
                                Column {
                                    id: photoTexts
                                    anchors.left: photoSlot.right
                                    anchors.leftMargin: 16
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 4
                                    Text {
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: Lang.plain(text)
                                        width: parent.width
                                        text: Lang.r("register_picture")
                                        textFormat: Text.PlainText
                                        wrapMode: Text.WordWrap
                                        color: Theme.ink
                                        font.family: Theme.fontFamily
                                        font.pixelSize: 17
                                        font.bold: true
                                    }
                                    // Why the button cannot act here, rather than a faded button alone.
                                    Text {
                                        objectName: "labelPictureUnavailable"
                                        visible: text.length > 0
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        Accessible.ignored: !visible
                                        width: parent.width
                                        text: view.hasPicture ? "" : view.pictureUnavailable
                                        textFormat: Text.PlainText
                                        wrapMode: Text.WordWrap
                                        color: Theme.coral
                                        font.family: Theme.fontFamily
                                        font.pixelSize: 14
                                        font.bold: true
                                    }
                                    Text {
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: Lang.plain(text)
                                        width: parent.width
                                        text: Lang.tf("register_picture_desc")
                                        textFormat: Text.StyledText
                                        wrapMode: Text.WordWrap
                                        color: Theme.inkSoft
                                        font.family: Theme.fontFamily
                                        font.pixelSize: 14
                                    }
                                }
                            }
                            Item {
                                width: parent.width
                                height: 60
                                ButtonSkinConnexion {
                                    objectName: "btnSubmitRegister"
                                    anchors.centerIn: parent
                                    width: Math.min(parent.width, 280)
                                    height: 58
                                    icon.name: "how_to_reg"
                                    text: Lang.r("register_register")
                                    onClicked: view.submit()
                                }
                                BusyRing {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            MessageLine {
                                objectName: "labelErrorR"
                            }
                        }
                    }
                }

                Loader {
                    id: passwordForm
                    width: parent.width
                    visible: view.currentState === "PASSWORD"
                    active: false
                    sourceComponent: RoundedCornerSkin {
                        id: passwordPanel
                        objectName: "passwordPanel"
                        height: passwordColumn.height + 2 * padding

                        Column {
                            id: passwordColumn
                            width: passwordPanel.width - 2 * passwordPanel.padding
                            spacing: 16

                            FormHeader {
                                backName: "btnBackPassword"
                                title: Lang.r("forget")
                            }
                            Field {
                                objectName: "usernamePass"
                                icon: "mail"
                                prompt: Lang.r("email")
                                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                                text: view.usernamePass
                                onTextChanged: view.usernamePass = text
                                onAccepted: view.sendPassword()
                            }
                            Item {
                                width: parent.width
                                height: 60
                                ButtonSkinConnexion {
                                    objectName: "btnSendPassword"
                                    anchors.centerIn: parent
                                    width: Math.min(parent.width, 280)
                                    height: 58
                                    icon.name: "send"
                                    text: Lang.r("connection_send")
                                    onClicked: view.sendPassword()
                                }
                                BusyRing {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            MessageLine {
                                objectName: "labelErrorP"
                            }
                        }
                    }
                }
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kelvaro

// The recipe calculator: the six inputs in "CALC", the table of results in "RESULT".
// Behaviour lives in CalculatorViewBase; this file lays it out and forwards the gestures.
CalculatorViewBase {
    id: view
    objectName: "calculatorView"

    // One input: its label, its icon and its text field, named after the field.
    component InputRow: Item {
        id: row
        required property string field
        required property string labelKey
        required property string glyph
        required property color tint
        readonly property alias input: input

        width: parent ? parent.width : 0
        height: 70

        Rectangle {
            id: badge
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            radius: 22
            color: Theme.fade(row.tint, 0.14)
            Text {
                Accessible.ignored: true
                anchors.centerIn: parent
                text: row.glyph
                font.family: Theme.iconFamily
                font.pixelSize: 26
                color: row.tint
            }
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: Lang.plain(text)
            anchors.left: badge.right
            anchors.leftMargin: 14
            anchors.right: input.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: Lang.r(row.labelKey)
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Theme.ink
            font.family: Theme.fontFamily
            font.pixelSize: 18
        }
        T.TextField {
            id: input
            objectName: row.field
            // Named by the caption beside it.
            Accessible.name: Lang.plain(Lang.r(row.labelKey))
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 118
            height: 52
            text: view.inputs[row.field] ?? ""
            horizontalAlignment: TextInput.AlignHCenter
            verticalAlignment: TextInput.AlignVCenter
            color: Theme.violetDeep
            selectionColor: Theme.violetLight
            selectedTextColor: "#FFFFFF"
            font.family: Theme.fontFamily
            font.pixelSize: 24
            font.bold: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly | Qt.ImhNoPredictiveText
            // Numbers only: a sign, digits and one decimal separator.
            validator: RegularExpressionValidator { regularExpression: /[-+]?[0-9]*[.,]?[0-9]*/ }
            // French keyboards put a comma where the calculator reads a point.
            onTextEdited: view.setInput(row.field, text.replace(/,/g, "."))
            onActiveFocusChanged: activeFocus ? view.focusIn(row.field) : view.focusOut(row.field)
            background: Rectangle {
                radius: Theme.fieldRadius
                color: input.activeFocus ? "#FFFFFF" : Theme.surfaceSoft
                border.width: input.activeFocus ? 2 : 1
                border.color: input.activeFocus ? Theme.violet : Theme.line
            }
        }
    }

    // One ingredient of the results table.
    component ResultRow: Item {
        id: resultRow
        required property string labelKey
        required property string mlField
        required property string dropsField
        required property color tint
        property bool last: false

        width: parent ? parent.width : 0
        height: 64

        Rectangle {
            id: dot
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            radius: 7
            color: resultRow.tint
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: Lang.plain(text)
            anchors.left: dot.right
            anchors.leftMargin: 12
            anchors.right: mlText.left
            anchors.verticalCenter: parent.verticalCenter
            text: Lang.r(resultRow.labelKey)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.ink
            font.family: Theme.fontFamily
            font.pixelSize: 19
        }
        Text {
            id: mlText
            objectName: resultRow.mlField
            anchors.right: dropsText.left
            anchors.verticalCenter: parent.verticalCenter
            width: 104
            horizontalAlignment: Text.AlignRight
            text: view.results[resultRow.mlField] ?? ""
            readonly property bool impossible: text === view.notANumberText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.description: Lang.plain(Lang.r(resultRow.labelKey))
            textFormat: Text.PlainText
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 12
            color: impossible ? "#B3263A" : Theme.violetDeep
            font.family: Theme.fontFamily
            font.pixelSize: impossible ? 16 : 24
            font.bold: !impossible
        }
        Text {
            id: dropsText
            objectName: resultRow.dropsField
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 104
            horizontalAlignment: Text.AlignRight
            text: view.results[resultRow.dropsField] ?? ""
            readonly property bool impossible: text === view.notANumberText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.description: Lang.plain(Lang.r(resultRow.labelKey))
            textFormat: Text.PlainText
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 12
            color: impossible ? "#B3263A" : Theme.mintDeep
            font.family: Theme.fontFamily
            font.pixelSize: impossible ? 16 : 24
            font.bold: !impossible
        }
        Rectangle {
            visible: !resultRow.last
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.line
        }
    }

    states: [
        State {
            name: "CALC"
        },
        State {
            name: "RESULT"
            PropertyChanges { target: hintLabel; visible: false }
            PropertyChanges { target: inputsPanel; visible: false }
            PropertyChanges { target: btnCalc; visible: false }
            PropertyChanges { target: recap; visible: true }
            PropertyChanges { target: resultsPanel; visible: true }
            PropertyChanges { target: btnReturn; visible: true }
        }
    ]

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Flickable {
        id: flick
        objectName: "calculatorPage"
        visible: view.panel === "calculator"
        anchors.fill: parent
        // A pinned button has a band of its own below the fields, so that it covers none.
        anchors.bottomMargin: btnCalc.visible && btnCalc.pinned ? btnCalc.height + 24 : 0
        contentWidth: width
        contentHeight: column.height + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // The band scrolls with the title that it carries; drawn from the kept raster.
        SvgBackground {
            width: flick.width
            height: width * 800 / 480
            source: "qrc:/assets/images/background.svg"
        }

        // The mixing bench, beside the calculator: on the header band, right of the title, so that it
        // takes no room from the fields.
        ButtonSkinText {
            id: btnAtelier
            objectName: "btnAtelier"
            x: column.x + column.width - width
            y: column.y + (76 - height) / 2
            z: 1
            width: atelierMetrics.advanceWidth + iconSize + spacing + leftPadding + rightPadding + 4
            height: 52
            text: Lang.r("mix_btn_atelier")
            icon.name: "science"
            iconSize: 22
            font.pixelSize: 17
            padding: 12
            onClicked: view.showAtelier()
            TextMetrics {
                id: atelierMetrics
                font: btnAtelier.font
                text: btnAtelier.text
            }
        }

        Column {
            id: column
            x: 24
            y: 24
            width: flick.width - 48
            spacing: 18

            Row {
                spacing: 16
                width: parent.width - btnAtelier.width - 12
                SvgBackground {
                    id: logo
                    width: 76
                    height: 76
                    source: "qrc:/assets/images/logo-mark.svg"
                }
                Column {
                    anchors.verticalCenter: logo.verticalCenter
                    width: parent.width - logo.width - 16
                    spacing: 2
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: Lang.plain(text)
                        text: Lang.r("calculatrice").toUpperCase()
                        color: Theme.fade("#FFFFFF", 0.75)
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        font.bold: true
                        font.letterSpacing: 2
                    }
                    Text {
                        id: titleLabel
                        objectName: "titleLabel"
                        width: parent.width
                        text: view.title
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: "#FFFFFF"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.titleSize
                        font.weight: Font.Black
                    }
                }
            }

            Text {
                id: hintLabel
                objectName: "hintLabel"
                width: parent.width
                text: Lang.tf("calc_title3")
                Accessible.role: Accessible.StaticText
                Accessible.name: Lang.plain(text)
                textFormat: Text.StyledText
                wrapMode: Text.WordWrap
                color: Theme.fade("#FFFFFF", 0.9)
                font.family: Theme.fontFamily
                font.pixelSize: 18
                lineHeight: 1.15
            }

            // What the results were computed for, on the band.
            Flow {
                id: recap
                objectName: "recap"
                visible: false
                width: parent.width
                spacing: 10
                Repeater {
                    model: [
                        { field: "XLEW_1_6_2", glyph: "local_drink", unit: " ml" },
                        { field: "XLEW_1_2_2", glyph: "tune", unit: " mg" },
                        { field: "XLEW_1_3_2", glyph: "spa", unit: " %" },
                        { field: "XLEW_1_5_2", glyph: "opacity", unit: " %" }
                    ]
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        height: 40
                        width: chipRow.implicitWidth + 28
                        radius: 20
                        color: Theme.fade("#FFFFFF", 0.16)
                        border.color: Theme.fade("#FFFFFF", 0.28)
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 6
                            Text {
                                Accessible.ignored: true
                                anchors.verticalCenter: parent.verticalCenter
                                text: chip.modelData.glyph
                                font.family: Theme.iconFamily
                                font.pixelSize: 20
                                color: "#FFFFFF"
                            }
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: Lang.plain(text)
                                anchors.verticalCenter: parent.verticalCenter
                                text: (view.inputs[chip.modelData.field] ?? "") + chip.modelData.unit
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: 17
                                font.bold: true
                                color: "#FFFFFF"
                            }
                        }
                    }
                }
            }

            RoundedCornerSkin {
                id: inputsPanel
                objectName: "inputsPanel"
                width: parent.width
                padding: 18
                Column {
                    width: parent.width
                    InputRow { field: "XLEW_1_1_2"; labelKey: "calc_text1"; glyph: "science"; tint: Theme.violet }
                    InputRow { field: "XLEW_1_2_2"; labelKey: "calc_text2"; glyph: "tune"; tint: Theme.violet }
                    InputRow { field: "XLEW_1_3_2"; labelKey: "calc_text3"; glyph: "spa"; tint: Theme.coral }
                    InputRow { field: "XLEW_1_4_2"; labelKey: "calc_text4"; glyph: "water_drop"; tint: Theme.mintDeep }
                    InputRow { field: "XLEW_1_5_2"; labelKey: "calc_text5"; glyph: "opacity"; tint: Theme.amber }
                    InputRow { field: "XLEW_1_6_2"; labelKey: "calc_text6"; glyph: "local_drink"; tint: Theme.mintDeep }
                }
            }

            // The calculate button's place in the flow; the button itself is drawn over the list
            // (below), so that it stays in sight.
            Item {
                id: btnCalcSlot
                width: parent.width
                height: btnCalc.pinned ? 0 : btnCalc.height
                visible: btnCalc.visible
            }

            RoundedCornerSkin {
                id: resultsPanel
                objectName: "resultsPanel"
                visible: false
                width: parent.width
                padding: 20
                Column {
                    width: parent.width
                    Item {
                        width: parent.width
                        height: 40
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: Lang.plain(text)
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: Lang.r("calc_ingre")
                            color: Theme.inkSoft
                            font.family: Theme.fontFamily
                            font.pixelSize: 15
                            font.bold: true
                            font.letterSpacing: 1
                            font.capitalization: Font.AllUppercase
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: Lang.plain(text)
                            anchors.right: dropsHeader.left
                            anchors.verticalCenter: parent.verticalCenter
                            width: 104
                            horizontalAlignment: Text.AlignRight
                            text: Lang.r("calc_ml")
                            color: Theme.violet
                            font.family: Theme.fontFamily
                            font.pixelSize: 15
                            font.bold: true
                            font.letterSpacing: 1
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: Lang.plain(text)
                            id: dropsHeader
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 104
                            horizontalAlignment: Text.AlignRight
                            text: Lang.r("calc_gouttes")
                            color: Theme.mintDeep
                            font.family: Theme.fontFamily
                            font.pixelSize: 15
                            font.bold: true
                            font.letterSpacing: 1
                            font.capitalization: Font.AllUppercase
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 2
                            color: Theme.line
                        }
                    }
                    ResultRow { labelKey: "calc_text7"; mlField: "XLEW_1_2_7"; dropsField: "XLEW_1_2_8"; tint: Theme.violet }
                    ResultRow { labelKey: "calc_text8"; mlField: "XLEW_1_3_7"; dropsField: "XLEW_1_3_8"; tint: Theme.amber }
                    ResultRow { labelKey: "calc_text9"; mlField: "XLEW_1_4_7"; dropsField: "XLEW_1_4_8"; tint: Theme.coral }
                    ResultRow { labelKey: "calc_text10"; mlField: "XLEW_1_5_7"; dropsField: "XLEW_1_5_8"; tint: Theme.mintDeep; last: true }
                }
            }

            Rectangle {
                id: errorBox
                objectName: "errorBox"
                visible: resultsPanel.visible && view.error.length > 0
                width: parent.width
                height: errorLabel.implicitHeight + 28
                radius: 16
                color: Theme.fade(Theme.coral, 0.12)
                border.color: Theme.fade(Theme.coral, 0.4)
                Text {
                    id: errorLabel
                    objectName: "errorLabel"
                    anchors.fill: parent
                    anchors.margins: 14
                    text: view.error
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: "#B3263A"
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                }
            }

            ButtonSkinCalc {
                id: btnReturn
                objectName: "btnReturn"
                visible: false
                width: parent.width
                text: Lang.r("calc_btn_return")
                icon.name: "arrow_back"
                faceColour: Theme.violet
                onClicked: view.back()
            }
        }
    }

    // The mixing bench, the screen's second panel.
    MixBench {
        id: bench
        visible: view.panel === "atelier"
        anchors.fill: parent
        onBackRequested: view.showCalculator()
    }

    // Where the flow puts it, but never below the screen's edge: the main button is in sight
    // without scrolling on a phone's short screen too. Pinned when the unscrolled flow would
    // put it past the edge (a test of the layout alone, not of the scroll, so that pinning
    // cannot undo itself).
    ButtonSkinCalc {
        id: btnCalc
        objectName: "btnCalc"
        visible: view.panel === "calculator"
        readonly property bool pinned: column.y + btnCalcSlot.y + height + 12 > view.height
        x: flick.x + column.x
        y: pinned ? view.height - height - 12 : flick.y + column.y + btnCalcSlot.y - flick.contentY
        width: column.width
        text: Lang.r("calc_btn")
        icon.name: "calculate"
        onClicked: view.calculate()
    }
}

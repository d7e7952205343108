pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kelvaro

// The mixing bench ("Atelier"): the mode switch, the fields of the mode with their messages, the
// results table, the proposal, the publication and the saved recipes, in one page that scrolls
// over a summary pinned at the bottom. Behaviour lives in MixBenchBase; this file lays it out,
// binds the fields and forwards the taps.
MixBenchBase {
    id: bench
    objectName: "mixBench"

    // "Calculatrice": the calculator panel again.
    signal backRequested()

    readonly property color errorColour: "#B3263A"

    // A caption, a text field named after it, and the field's message under both.
    component FieldRow: Column {
        id: fieldRow
        required property string field
        required property string caption
        // The text field's object name: the field's, unless two modes show the same field.
        property string name: field
        property string value: ""
        property string error: ""
        property bool ratio: false
        signal edited(string text)
        readonly property alias input: input

        width: parent ? parent.width : 0
        spacing: 4

        Item {
            width: parent.width
            height: 60
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.left: parent.left
                anchors.right: input.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: fieldRow.caption
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Theme.ink
                font.family: Theme.fontFamily
                font.pixelSize: 17
            }
            T.TextField {
                id: input
                objectName: fieldRow.name
                Accessible.name: fieldRow.caption
                // The message names what is wrong with it.
                Accessible.description: fieldRow.error
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 132
                height: 50
                text: fieldRow.value
                horizontalAlignment: TextInput.AlignHCenter
                verticalAlignment: TextInput.AlignVCenter
                color: fieldRow.error.length > 0 ? bench.errorColour : Theme.violetDeep
                selectionColor: Theme.violetLight
                selectedTextColor: "#FFFFFF"
                font.family: Theme.fontFamily
                font.pixelSize: 21
                font.bold: true
                inputMethodHints: fieldRow.ratio ? Qt.ImhPreferNumbers | Qt.ImhNoPredictiveText
                                                 : Qt.ImhFormattedNumbersOnly | Qt.ImhNoPredictiveText
                onTextEdited: fieldRow.edited(text)
                background: Rectangle {
                    radius: Theme.fieldRadius
                    color: Theme.surfaceSoft
                    border.width: input.activeFocus || fieldRow.error.length > 0 ? 2 : 1
                    border.color: fieldRow.error.length > 0 ? bench.errorColour
                                                            : input.activeFocus ? Theme.violet : Theme.line
                }
            }
        }
        Text {
            objectName: fieldRow.name + "Error"
            visible: fieldRow.error.length > 0
            width: parent.width
            text: fieldRow.error
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: bench.errorColour
            font.family: Theme.fontFamily
            font.pixelSize: 15
        }
    }

    // A text field of the bench itself, by its property's name.
    component BenchField: FieldRow {
        id: benchField
        value: bench[benchField.field] ?? ""
        error: bench.errors[benchField.field] ?? ""
        onEdited: text => bench.setField(benchField.field, text)
    }

    // A text button as wide as its caption (and icon), never wider than its row.
    component TextButton: ButtonSkinText2 {
        id: textButton
        height: 52
        width: Math.min(parent ? parent.width : implicitWidth,
                        captionMetrics.advanceWidth + (icon.name.length > 0 ? iconSize + spacing : 0)
                        + leftPadding + rightPadding + 4)
        font.pixelSize: 17
        padding: 12
        iconSize: 22
        TextMetrics {
            id: captionMetrics
            font: textButton.font
            text: textButton.text
        }
    }

    // One of a few choices: filled when it is the current one. As wide as its caption.
    component Choice: ButtonSkinText2 {
        id: choice
        property bool selected: false
        height: 52
        width: Math.min(parent ? parent.width : implicitWidth, choiceMetrics.advanceWidth + leftPadding + rightPadding + 4)
        font.pixelSize: 17
        padding: 12
        fillColour: selected ? Theme.violet : Theme.surfaceSoft
        labelColour: selected ? Theme.onColour : Theme.violet
        accessibleDescription: selected ? Lang.r("mix_selected") : ""
        TextMetrics {
            id: choiceMetrics
            font: choice.font
            text: choice.text
        }
    }

    // A heading inside a card.
    component Heading: Text {
        width: parent ? parent.width : 0
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Theme.inkSoft
        font.family: Theme.fontFamily
        font.pixelSize: 15
        font.bold: true
        font.letterSpacing: 1
        font.capitalization: Font.AllUppercase
    }

    // A cell of the results table, read as it is.
    component Cell: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideRight
        color: Theme.violetDeep
        font.family: Theme.fontFamily
        font.pixelSize: 16
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Flickable {
        id: page
        objectName: "scroller"
        anchors.fill: parent
        anchors.bottomMargin: summary.height
        contentWidth: width
        contentHeight: column.height + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // The band scrolls with the title that it carries; drawn from the kept raster.
        SvgBackground {
            width: page.width
            height: width * 800 / 480
            source: "qrc:/assets/images/background.svg"
        }

        Column {
            id: column
            x: Math.max(24, (page.width - width) / 2)
            y: 24
            width: Math.min(page.width - 48, 640)
            spacing: 18

            Item {
                width: parent.width
                height: Math.max(logo.height, btnCalculator.height)
                SvgBackground {
                    id: logo
                    width: 64
                    height: 64
                    source: "qrc:/assets/images/logo-mark.svg"
                }
                Text {
                    objectName: "benchTitle"
                    anchors.left: logo.right
                    anchors.leftMargin: 14
                    anchors.right: btnCalculator.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: logo.verticalCenter
                    text: Lang.r("mix_title")
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "#FFFFFF"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.titleSize
                    font.weight: Font.Black
                }
                ButtonSkinText {
                    id: btnCalculator
                    objectName: "btnCalculator"
                    anchors.right: parent.right
                    anchors.verticalCenter: logo.verticalCenter
                    width: calculatorMetrics.advanceWidth + iconSize + spacing + leftPadding + rightPadding + 4
                    height: 52
                    text: Lang.r("mix_btn_calculator")
                    icon.name: "arrow_back"
                    iconSize: 22
                    font.pixelSize: 17
                    padding: 12
                    onClicked: bench.backRequested()
                    TextMetrics {
                        id: calculatorMetrics
                        font: btnCalculator.font
                        text: btnCalculator.text
                    }
                }
            }

            // The mode switch.
            Flow {
                objectName: "modes"
                width: parent.width
                spacing: 8
                Choice {
                    objectName: "modeMix"
                    text: Lang.r("mix_mode_mix")
                    selected: bench.mode === "mix"
                    onClicked: bench.mode = "mix"
                }
                Choice {
                    objectName: "modeShortfill"
                    text: Lang.r("mix_mode_shortfill")
                    selected: bench.mode === "shortfill"
                    onClicked: bench.mode = "shortfill"
                }
                Choice {
                    objectName: "modeFix"
                    text: Lang.r("mix_mode_fix")
                    selected: bench.mode === "fix"
                    onClicked: bench.mode = "fix"
                }
            }

            RoundedCornerSkin {
                objectName: "fieldsPanel"
                width: parent.width
                height: fields.height + 2 * padding
                padding: 18
                Column {
                    id: fields
                    width: parent.width
                    spacing: 6

                    // A mix: the target, its nicotine, its flavourings, its diluent.
                    Column {
                        visible: bench.mode === "mix"
                        width: parent.width
                        spacing: 6
                        BenchField { field: "volume"; caption: Lang.r("mix_volume") }
                        BenchField { field: "strength"; caption: Lang.r("mix_strength") }
                        BenchField { field: "ratio"; caption: Lang.r("mix_ratio"); ratio: true }
                        Heading { text: Lang.r("mix_nicotine") }
                        Flow {
                            width: parent.width
                            spacing: 8
                            Choice {
                                objectName: "sourceBase"
                                text: Lang.r("mix_source_base")
                                selected: bench.source === "base"
                                onClicked: bench.source = "base"
                            }
                            Choice {
                                objectName: "sourceBooster"
                                text: Lang.r("mix_source_booster")
                                selected: bench.source === "booster"
                                onClicked: bench.source = "booster"
                            }
                        }
                    }
                    // A fix may add base too.
                    Column {
                        visible: bench.mode === "fix"
                        width: parent.width
                        spacing: 6
                        BenchField { field: "fixVolume"; caption: Lang.r("mix_fix_volume") }
                        BenchField { field: "fixStrength"; caption: Lang.r("mix_fix_strength") }
                        BenchField { field: "fixRatio"; caption: Lang.r("mix_fix_ratio"); ratio: true }
                        BenchField { field: "strength"; name: "fixWantedStrength"; caption: Lang.r("mix_strength") }
                        BenchField { field: "ratio"; name: "fixWantedRatio"; caption: Lang.r("mix_ratio"); ratio: true }
                        Choice {
                            objectName: "fixWithBase"
                            text: Lang.r("mix_fix_with_base")
                            selected: bench.fixWithBase
                            onClicked: bench.fixWithBase = !bench.fixWithBase
                        }
                    }
                    Column {
                        visible: bench.mode === "shortfill"
                        width: parent.width
                        spacing: 6
                        BenchField { field: "shortfillVolume"; caption: Lang.r("mix_shortfill_volume") }
                        BenchField { field: "shortfillRatio"; caption: Lang.r("mix_shortfill_ratio"); ratio: true }
                        BenchField { field: "bottle"; caption: Lang.r("mix_bottle") }
                        BenchField { field: "strength"; name: "shortfillStrength"; caption: Lang.r("mix_strength") }
                    }
                    // The nicotine base of a mix, or of a fix that adds some.
                    Column {
                        visible: (bench.mode === "mix" && bench.source === "base")
                                 || (bench.mode === "fix" && bench.fixWithBase)
                        width: parent.width
                        spacing: 6
                        BenchField { field: "baseStrength"; caption: Lang.r("mix_base_strength") }
                        BenchField { field: "baseRatio"; caption: Lang.r("mix_base_ratio"); ratio: true }
                    }
                    Column {
                        visible: bench.mode === "shortfill" || (bench.mode === "mix" && bench.source === "booster")
                        width: parent.width
                        spacing: 6
                        BenchField { field: "boosterMl"; caption: Lang.r("mix_booster_ml") }
                        BenchField { field: "boosterStrength"; caption: Lang.r("mix_booster_strength") }
                        BenchField { field: "boosterRatio"; caption: Lang.r("mix_booster_ratio"); ratio: true }
                    }
                    Column {
                        visible: bench.mode === "mix"
                        width: parent.width
                        spacing: 6
                        Heading { text: Lang.r("mix_flavours") }
                        Repeater {
                            model: bench.flavourCount
                            delegate: Column {
                                id: flavourBlock
                                required property int index
                                readonly property int number: index + 1
                                readonly property var entry: bench.flavours[index] ?? ({})
                                width: parent.width
                                spacing: 6
                                FieldRow {
                                    field: "flavour" + flavourBlock.number + "Percent"
                                    caption: Lang.r("mix_flavour_percent").arg(flavourBlock.number)
                                    value: flavourBlock.entry.percent ?? ""
                                    error: flavourBlock.entry.percentError ?? ""
                                    onEdited: text => bench.setFlavourField(flavourBlock.index, "percent", text)
                                }
                                FieldRow {
                                    field: "flavour" + flavourBlock.number + "Ratio"
                                    caption: Lang.r("mix_flavour_ratio").arg(flavourBlock.number)
                                    ratio: true
                                    value: flavourBlock.entry.ratio ?? ""
                                    error: flavourBlock.entry.ratioError ?? ""
                                    onEdited: text => bench.setFlavourField(flavourBlock.index, "ratio", text)
                                }
                                FieldRow {
                                    field: "flavour" + flavourBlock.number + "Density"
                                    caption: Lang.r("mix_flavour_density").arg(flavourBlock.number)
                                    value: flavourBlock.entry.density ?? ""
                                    error: flavourBlock.entry.densityError ?? ""
                                    onEdited: text => bench.setFlavourField(flavourBlock.index, "density", text)
                                }
                                TextButton {
                                    objectName: "removeFlavour" + flavourBlock.number
                                    anchors.right: parent.right
                                    text: Lang.r("mix_flavour_remove").arg(flavourBlock.number)
                                    icon.name: "remove_circle_outline"
                                    onClicked: bench.removeFlavour(flavourBlock.index)
                                }
                            }
                        }
                        TextButton {
                            objectName: "addFlavour"
                            text: Lang.r("mix_flavour_add")
                            icon.name: "add_circle_outline"
                            onClicked: bench.addFlavour()
                        }
                        Heading { text: Lang.r("mix_diluent") }
                        BenchField { field: "diluentPercent"; caption: Lang.r("mix_diluent_percent") }
                        Flow {
                            width: parent.width
                            spacing: 8
                            Choice {
                                objectName: "diluentWater"
                                text: Lang.r("mix_diluent_water")
                                selected: bench.diluent === "water"
                                onClicked: bench.diluent = "water"
                            }
                            Choice {
                                objectName: "diluentAlcohol"
                                text: Lang.r("mix_diluent_alcohol")
                                selected: bench.diluent === "alcohol"
                                onClicked: bench.diluent = "alcohol"
                            }
                        }
                    }
                    BenchField { field: "drops"; caption: Lang.r("mix_drops") }
                }
            }

            // What cannot be made, and the nearest recipe in one tap.
            Rectangle {
                objectName: "messageBox"
                visible: bench.message.length > 0
                width: parent.width
                height: messageColumn.height + 28
                radius: 16
                color: Theme.fade(Theme.coral, 0.12)
                border.color: Theme.fade(Theme.coral, 0.4)
                Column {
                    id: messageColumn
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 12
                    Text {
                        objectName: "messageLabel"
                        width: parent.width
                        text: bench.message
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: bench.errorColour
                        font.family: Theme.fontFamily
                        font.pixelSize: 16
                    }
                    ButtonSkinCalc {
                        objectName: "btnApply"
                        visible: bench.canApply
                        width: parent.width
                        text: Lang.r("mix_apply")
                        accessibleDescription: bench.proposal
                        icon.name: "auto_fix_high"
                        font.pixelSize: 19
                        onClicked: bench.applyProposal()
                    }
                    Text {
                        visible: bench.canApply
                        width: parent.width
                        text: bench.proposal
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.ink
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                    }
                }
            }

            RoundedCornerSkin {
                id: resultsPanel
                objectName: "benchResults"
                visible: bench.rows.length > 0
                width: parent.width
                height: results.height + 2 * padding
                padding: 16
                Column {
                    id: results
                    width: parent.width
                    spacing: 0
                    readonly property real mlWidth: 62
                    readonly property real gWidth: 70
                    readonly property real dropsWidth: 62
                    readonly property real percentWidth: 52
                    readonly property real labelWidth: width - mlWidth - gWidth - dropsWidth - percentWidth

                    Heading {
                        text: bench.feasible ? Lang.r("mix_recipe") : Lang.r("mix_nearest_recipe")
                        bottomPadding: 8
                    }
                    Row {
                        width: parent.width
                        height: 34
                        Cell { width: results.labelWidth; height: parent.height; horizontalAlignment: Text.AlignLeft; text: Lang.r("mix_col_ingredient"); color: Theme.inkSoft; font.bold: true }
                        Cell { width: results.mlWidth; height: parent.height; text: Lang.r("mix_col_ml"); color: Theme.violet; font.bold: true }
                        Cell { width: results.gWidth; height: parent.height; text: Lang.r("mix_col_g"); color: Theme.violet; font.bold: true }
                        Cell { width: results.dropsWidth; height: parent.height; text: Lang.r("mix_col_drops"); color: Theme.mintDeep; font.bold: true }
                        Cell { width: results.percentWidth; height: parent.height; text: Lang.r("mix_col_percent"); color: Theme.violet; font.bold: true }
                    }
                    Rectangle { width: parent.width; height: 2; color: Theme.line }
                    Column {
                        objectName: "benchRows"
                        width: parent.width
                        Accessible.role: Accessible.List
                        Accessible.name: Lang.r("mix_recipe")
                        Repeater {
                            model: bench.rows
                            delegate: Row {
                                id: resultRow
                                required property var modelData
                                required property int index
                                objectName: "benchRow" + index
                                width: parent.width
                                height: 40
                                Cell {
                                    width: results.labelWidth
                                    height: parent.height
                                    verticalAlignment: Text.AlignVCenter
                                    horizontalAlignment: Text.AlignLeft
                                    text: resultRow.modelData.label
                                    color: Theme.ink
                                }
                                Cell { objectName: "ml"; width: results.mlWidth; height: parent.height; verticalAlignment: Text.AlignVCenter; text: resultRow.modelData.ml; font.bold: true }
                                Cell { objectName: "g"; width: results.gWidth; height: parent.height; verticalAlignment: Text.AlignVCenter; text: resultRow.modelData.g }
                                Cell { objectName: "drops"; width: results.dropsWidth; height: parent.height; verticalAlignment: Text.AlignVCenter; text: resultRow.modelData.drops; color: Theme.mintDeep }
                                Cell { objectName: "percent"; width: results.percentWidth; height: parent.height; verticalAlignment: Text.AlignVCenter; text: resultRow.modelData.percent }
                            }
                        }
                    }
                    Rectangle { width: parent.width; height: 2; color: Theme.line }
                    Row {
                        width: parent.width
                        height: 42
                        Cell { width: results.labelWidth; height: parent.height; verticalAlignment: Text.AlignVCenter; horizontalAlignment: Text.AlignLeft; text: bench.totalLabel; color: Theme.ink; font.bold: true }
                        Cell { objectName: "totalMl"; width: results.mlWidth; height: parent.height; verticalAlignment: Text.AlignVCenter; text: bench.totalMl; font.bold: true }
                        Cell { objectName: "totalG"; width: results.gWidth; height: parent.height; verticalAlignment: Text.AlignVCenter; text: bench.totalG; font.bold: true }
                    }
                    Text {
                        objectName: "finalVolume"
                        visible: text.length > 0
                        width: parent.width
                        text: bench.finalVolume
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.ink
                        font.family: Theme.fontFamily
                        font.pixelSize: 16
                    }
                }
            }

            ButtonSkinCalc {
                objectName: "btnPublishRecipe"
                visible: bench.mode === "mix" && bench.publishable
                enabled: bench.canPublish
                width: parent.width
                text: Lang.r("mix_publish")
                icon.name: "send"
                faceColour: Theme.violet
                font.pixelSize: 20
                onClicked: bench.publish()
            }

            Text {
                objectName: "benchNotice"
                visible: text.length > 0
                width: parent.width
                text: bench.notice
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: bench.errorColour
                font.family: Theme.fontFamily
                font.pixelSize: 16
            }

            SavedRecipes {
                objectName: "savedRecipes"
                visible: bench.mode === "mix"
                width: parent.width
                currentRecipe: bench.recipeJson
                onReopenRequested: (recipe, name) => bench.openRecipe(recipe, name)
            }
        }
    }

    // The main result stays in sight while the page scrolls: what the recipe reaches, or why
    // nothing is computed.
    Rectangle {
        id: summary
        objectName: "benchSummary"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: summaryText.implicitHeight + 24
        color: Theme.violetDeep
        Text {
            id: summaryText
            objectName: "benchReached"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: !bench.computed ? Lang.r("mix_summary_fields")
                                  : bench.feasible ? bench.reached : Lang.r("mix_summary_infeasible")
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: "#FFFFFF"
            font.family: Theme.fontFamily
            font.pixelSize: 17
            font.bold: true
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kelvaro

// The saved recipes under the bench: the name field and "Enregistrer", the question before a
// recipe is replaced, the messages, then the list with each recipe's actions. Behaviour lives in
// SavedRecipesBase; this file lays it out and forwards the taps. Its height follows its content,
// so that the page around it scrolls.
SavedRecipesBase {
    id: saved
    implicitHeight: column.implicitHeight

    readonly property color errorColour: "#B3263A"

    // A small text button of the list and of the messages, as wide as its caption.
    component Action: ButtonSkinText2 {
        id: action
        font.pixelSize: 16
        padding: 10
        height: 44
        width: actionMetrics.advanceWidth + leftPadding + rightPadding + 4
        TextMetrics {
            id: actionMetrics
            font: action.font
            text: action.text
        }
    }

    // A text read as it is.
    component Line: Text {
        width: parent ? parent.width : 0
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        // A name without a space still breaks rather than runs off the screen.
        wrapMode: Text.Wrap
        color: Theme.ink
        font.family: Theme.fontFamily
        font.pixelSize: 16
    }

    Column {
        id: column
        width: parent.width
        spacing: 12

        // The recipes belong to this device, whoever is signed in: not the profile's "Mes recettes".
        Line {
            objectName: "savedHeading"
            text: Lang.r("mix_saved_heading")
            color: Theme.inkSoft
            font.pixelSize: 15
            font.bold: true
            font.letterSpacing: 1
            font.capitalization: Font.AllUppercase
        }

        Item {
            width: parent.width
            height: 56
            T.TextField {
                id: nameField
                objectName: "recipeName"
                Accessible.name: Lang.r("mix_saved_name")
                anchors.left: parent.left
                anchors.right: saveButton.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                height: 52
                leftPadding: 14
                rightPadding: 14
                text: saved.name
                placeholderText: Lang.r("mix_saved_name")
                placeholderTextColor: Theme.inkSoft
                verticalAlignment: TextInput.AlignVCenter
                color: Theme.violetDeep
                selectionColor: Theme.violetLight
                selectedTextColor: "#FFFFFF"
                font.family: Theme.fontFamily
                font.pixelSize: 19
                onTextEdited: saved.name = text
                onAccepted: saved.saveCurrent(text)
                background: Rectangle {
                    radius: Theme.fieldRadius
                    color: Theme.surfaceSoft
                    border.width: nameField.activeFocus ? 2 : 1
                    border.color: nameField.activeFocus ? Theme.violet : Theme.line
                }
            }
            ButtonSkinText2 {
                id: saveButton
                objectName: "saveRecipe"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                height: 52
                text: Lang.r("mix_saved_save")
                // Tapped while the bench's fields are wrong, it says so; a screen reader hears it first.
                accessibleDescription: saved.canSave ? "" : Lang.r("mix_saved_nothing")
                fillColour: Theme.violet
                labelColour: Theme.onColour
                font.pixelSize: 17
                padding: 12
                width: saveMetrics.advanceWidth + leftPadding + rightPadding + 4
                onClicked: saved.saveCurrent(nameField.text)
                TextMetrics {
                    id: saveMetrics
                    font: saveButton.font
                    text: saveButton.text
                }
            }
        }

        // Before a recipe of the same name is replaced.
        Rectangle {
            objectName: "replaceQuestion"
            visible: saved.pendingName.length > 0
            width: parent.width
            height: visible ? questionColumn.implicitHeight + 20 : 0
            radius: Theme.fieldRadius
            color: Theme.fade(Theme.amber, 0.18)
            Column {
                id: questionColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 10
                spacing: 8
                Line {
                    text: saved.pendingQuestion
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    Action {
                        objectName: "confirmReplace"
                        text: Lang.r("mix_saved_replace")
                        fillColour: Theme.violet
                        labelColour: Theme.onColour
                        onClicked: saved.confirmReplace()
                    }
                    Action {
                        objectName: "cancelReplace"
                        text: Lang.r("mix_saved_cancel")
                        onClicked: saved.cancelReplace()
                    }
                }
            }
        }

        Line {
            objectName: "savedProblem"
            visible: text.length > 0
            text: saved.problem
            color: saved.errorColour
            font.pixelSize: 15
        }

        Flow {
            visible: saved.notice.length > 0 || saved.canUndo
            width: parent.width
            spacing: 8
            Line {
                objectName: "savedNotice"
                visible: text.length > 0
                text: saved.notice
                color: Theme.mintDeep
                font.pixelSize: 15
            }
            Action {
                objectName: "undoRemove"
                visible: saved.canUndo
                text: Lang.r("mix_saved_undo")
                onClicked: saved.undoRemove()
            }
        }

        Line {
            objectName: "savedEmpty"
            visible: saved.count === 0
            text: Lang.r("mix_saved_empty")
            color: Theme.inkSoft
        }

        ListView {
            id: list
            objectName: "savedList"
            visible: saved.count > 0
            width: parent.width
            height: contentHeight
            // The page scrolls, not the list.
            interactive: false
            spacing: 10
            model: saved.recipes
            Accessible.role: Accessible.List
            Accessible.name: Lang.r("mix_saved_list")

            delegate: Rectangle {
                id: row
                required property var modelData
                required property int index
                objectName: "savedRow" + index
                width: ListView.view.width
                height: rowColumn.implicitHeight + 24
                radius: Theme.fieldRadius
                color: Theme.surface
                border.width: 1
                border.color: Theme.line
                Accessible.role: Accessible.ListItem
                Accessible.name: row.modelData.name
                Accessible.description: row.modelData.summary + ", " + row.modelData.saved

                Column {
                    id: rowColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 12
                    spacing: 6
                    Line {
                        text: row.modelData.name
                        font.pixelSize: 18
                        font.bold: true
                        color: Theme.violetDeep
                    }
                    Line {
                        text: row.modelData.summary + " · " + row.modelData.saved
                        font.pixelSize: 14
                        color: Theme.inkSoft
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        // The recipe's name tells the rows' buttons apart.
                        Action {
                            objectName: "openRecipe"
                            text: Lang.r("mix_saved_open")
                            accessibleDescription: row.modelData.name
                            onClicked: saved.reopen(row.modelData.id)
                        }
                        Action {
                            objectName: "duplicateRecipe"
                            text: Lang.r("mix_saved_duplicate")
                            accessibleDescription: row.modelData.name
                            onClicked: saved.duplicate(row.modelData.id)
                        }
                        Action {
                            objectName: "removeRecipe"
                            text: Lang.r("mix_saved_delete")
                            accessibleDescription: row.modelData.name
                            labelColour: saved.errorColour
                            onClicked: saved.remove(row.modelData.id)
                        }
                    }
                }
            }
        }
    }
}

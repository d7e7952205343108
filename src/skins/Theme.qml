pragma Singleton
import QtQuick

// The application's colours, faces and shapes, in one place so that every screen and skin
// agrees. Sizes are design units (1/240 inch).
QtObject {
    readonly property color background: "#F4F1FA"
    readonly property color surface: "#FFFFFF"
    readonly property color surfaceSoft: "#F7F4FD"
    readonly property color ink: "#2B2340"
    readonly property color inkSoft: "#6F6785"
    readonly property color line: "#E6E0F1"
    readonly property color violet: "#6C3CE1"
    readonly property color violetDeep: "#3F1F97"
    readonly property color violetLight: "#9B7BFF"
    readonly property color mint: "#1FC8A5"
    readonly property color mintDeep: "#0C9B81"
    readonly property color coral: "#FF5D73"
    readonly property color amber: "#FFB547"
    readonly property color facebook: "#4C72C8"
    readonly property color facebookDeep: "#2D4E97"
    readonly property color onColour: "#FFFFFF"

    readonly property string fontFamily: "Lato"
    readonly property string iconFamily: "Material Icons"

    readonly property real radius: 24
    readonly property real fieldRadius: 14
    readonly property real textSize: 20
    readonly property real smallTextSize: 16
    readonly property real titleSize: 30

    // The colour with its alpha multiplied: gradient stops have no opacity of their own.
    // Takes a colour or a colour text ("#FFFFFF").
    function fade(colour, opacity) {
        const c = Qt.lighter(colour, 1.0)
        return Qt.rgba(c.r, c.g, c.b, c.a * opacity)
    }
}

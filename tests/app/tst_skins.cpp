// The button skins' looks by interaction state, from the state model and in the real QML.
#include "QmlItems.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "Root.h"
#include "skins/AccessibleItems.h"
#include "skins/ButtonSkinState.h"
#include "views/Lang.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

// Checks the button skins twice against one table: skins() lists each skin, expected() turns a
// row, part and state into an opacity, model() compares that with ButtonSkinState and qml() with a
// live item. The remaining tests cover label markup, the badge, the rounded panel and what the
// accessibility interface reports. Items are built by make() on one shared engine, which
// initTestCase() prepares with fonts, language file and import path before any test runs. The
// plugin is linked in statically, so it has to be imported here for the engine to find its types.
Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

using Kind = ButtonSkinState::Kind;

namespace {
// The table of the skins: what dims to 0.6 when down, and the disabled skin's opacity.
struct SkinRow
{
    // Also the QML type name: qml() and accessibility() paste it in front of a property block to
    // build the item, and model() compares it with skinName().
    const char *name;
    Kind kind;
    // Part names as spelled in PARTS; a misspelled one would match nothing and leave that part
    // expected at full opacity.
    QStringList dimmedWhenDown;
    // Opacity of the whole item, the "skin" part; the single parts are still expected at 1 while
    // disabled.
    qreal disabled;
    // 0 means the skin fixes no height: model() still expects the 0, while qml() skips its
    // implicitHeight check.
    qreal fixedHeight;
};

// Returns a reference to one static list, so the rows that tests hold by reference stay valid for
// the whole run.
const QList<SkinRow> &skins()
{
    // A new skin needs just a row here: model(), qml() and accessibility() take their data rows
    // from this list. SearchFriends and SearchWaiting are the two that keep full opacity when
    // disabled.
    static const QList<SkinRow> rows = {
        {"ButtonSkinConnectionRegister", ButtonSkinState::ConnectionRegister, {"gradient", "label"}, 0.5, 80},
        {"ButtonSkinConnectionFacebook", ButtonSkinState::ConnectionFacebook, {"gradient", "label"}, 0.5, 80},
        {"ButtonSkinConnectionEmail", ButtonSkinState::ConnectionEmail, {"gradient", "label"}, 0.5, 80},
        {"ButtonSkinConnexion", ButtonSkinState::Connexion, {"face", "label"}, 0.5, 80},
        {"ButtonSkinCalc", ButtonSkinState::Calc, {"face", "label"}, 0.5, 80},
        {"ButtonSkinPost", ButtonSkinState::Post, {"face", "label"}, 0.5, 34},
        {"ButtonSkinIcon", ButtonSkinState::Icon, {"icon"}, 0.5, 0},
        {"ButtonSkinIconNotif", ButtonSkinState::IconNotif, {"icon"}, 0.5, 0},
        {"ButtonSkinText", ButtonSkinState::Text, {"fill", "label"}, 0.5, 0},
        {"ButtonSkinText2", ButtonSkinState::Text2, {"fill", "label"}, 0.5, 0},
        {"ButtonSkinBannier", ButtonSkinState::Bannier, {"fill", "icon", "label"}, 0.5, 0},
        {"ButtonSkinSearchFriends", ButtonSkinState::SearchFriends, {"face", "label"}, 1.0, 80},
        {"ButtonSkinSearchWaiting", ButtonSkinState::SearchWaiting, {"fill", "label"}, 1.0, 80},
        {"ButtonSkinSearchAccepting", ButtonSkinState::SearchAccepting, {"fill", "label"}, 0.5, 80},
        {"ButtonSkinSearchNotFriends", ButtonSkinState::SearchNotFriends, {"fill", "label"}, 0.5, 80},
    };
    return rows;
}

// The icon skins have no label to look for and are expected to keep their fill invisible, so both
// expected() and qml() ask this.
bool iconOnly(Kind kind)
{
    return kind == ButtonSkinState::Icon || kind == ButtonSkinState::IconNotif;
}

// What a part shows in a state, from the table above.
qreal expected(const SkinRow &row, const QString &part, const QString &state)
{
    // Comes first because it holds in each state, even "down". For ButtonSkinCalc, which is not an
    // icon skin, the later lines give face 0.6 and stroke 1 when down, and skin 0.5 with face 1
    // when disabled.
    if (part == QLatin1String("fill") && iconOnly(row.kind))
        return 0; // the icon skins are their icon alone
    // Pressing dims parts, disabling dims the whole item, so the two never multiply in the
    // expected values.
    if (part == QLatin1String("skin"))
        return state == QLatin1String("disabled") ? row.disabled : 1;
    if (state == QLatin1String("down") && row.dimmedWhenDown.contains(part))
        return 0.6;
    return 1;
}

// Looks the getter up by part name so that model() can loop over PARTS.
qreal opacityOf(const ButtonSkinState &model, const QString &part)
{
    static const QHash<QString, qreal (ButtonSkinState::*)() const> getters = {
        {"face", &ButtonSkinState::faceOpacity},   {"gradient", &ButtonSkinState::gradientOpacity},
        {"fill", &ButtonSkinState::fillOpacity},   {"stroke", &ButtonSkinState::strokeOpacity},
        {"icon", &ButtonSkinState::iconOpacity},   {"label", &ButtonSkinState::labelOpacity},
        {"skin", &ButtonSkinState::skinOpacity},
    };
    // The part has to be one of the keys above: value() gives a null member pointer for an unknown
    // name, and calling through that is undefined. Extend PARTS and this table together.
    return (model.*getters.value(part))();
}

// "over" is checked on the model alone; qml() goes through the other three states.
const QStringList STATES = {"up", "over", "down", "disabled"};
const QStringList PARTS = {"face", "gradient", "fill", "stroke", "icon", "label", "skin"};
}

// Qt Test runs initTestCase() once, then each slot, calling a slot once per row when a slot of the
// same name ending in _data supplies rows.
class TestSkins : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void model_data();
    void model();
    void qml_data();
    void qml();
    void richLabel();
    void badge();
    void roundedCorner();
    void plainNames_data();
    void plainNames();
    void accessibility_data();
    void accessibility();
    void disabledReported_data();
    void disabledReported();
    void reportedRect_data();
    void reportedRect();
    void fields_data();
    void fields();

private:
    // Returns the root item of a QML snippet, or null on failure, which callers check with
    // QVERIFY. The tests never delete it.
    QQuickItem *make(const QByteArray &qml);
    // Declared before _made and therefore destroyed after it, as members go in reverse order;
    // swapping the two would take the engine away first.
    QQmlEngine _engine;
    QmlItems _made {QUrl(QStringLiteral("qrc:/tst_skins.qml"))};
};

// Order matters: the fonts and the language file have to be there before a skin is measured or a
// caption compared.
void TestSkins::initTestCase()
{
    Root::installFonts();
    _engine.addImportPath(QStringLiteral("qrc:/"));
    Orvane::localisation()->load(QStringLiteral("qrc:/assets/langs/FR_fr.xml"));
    // The load may finish later, so this spins the event loop until it has. Without the wait,
    // Lang.tf() in the snippets could run before the texts are in.
    QTRY_VERIFY(Orvane::localisation()->isLoaded());
    // As the application does at start-up, once Qt Quick is loaded.
    QVERIFY(make("Item {}"));
    AccessibleItems::install();
}

QQuickItem *TestSkins::make(const QByteArray &qml)
{
    return _made.make(_engine, qml);
}

// One row per skin and state: 15 skins by 4 states gives 60. The index is passed instead of the
// SkinRow, which would need registering as a metatype.
void TestSkins::model_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("state");
    for (int i = 0; i < skins().size(); ++i) {
        for (const QString &state : STATES)
            QTest::addRow("%s %s", skins()[i].name, qPrintable(state)) << i << state;
    }
}

void TestSkins::model()
{
    QFETCH(int, row);
    QFETCH(QString, state);
    const SkinRow &skin = skins()[row];
    ButtonSkinState model;
    model.setKind(skin.kind);
    model.setState(state);
    // qFuzzyCompare is relative, so an expected 0, the fill of an icon skin, passes just for an
    // exact 0.
    for (const QString &part : PARTS)
        QVERIFY2(qFuzzyCompare(opacityOf(model, part), expected(skin, part, state)),
                 qPrintable(QStringLiteral("%1: %2").arg(part).arg(opacityOf(model, part))));
    QCOMPARE(model.fixedHeight(), skin.fixedHeight);
    QCOMPARE(ButtonSkinState::skinName(skin.kind), QString::fromLatin1(skin.name));
}

void TestSkins::qml_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < skins().size(); ++i)
        QTest::newRow(skins()[i].name) << i;
}

// The QML skin follows its button: pressed, released, disabled, with the parts it exposes.
void TestSkins::qml()
{
    QFETCH(int, row);
    const SkinRow &skin = skins()[row];
    // Text and icon are both given to every skin, so the parts loop can ask any of them for its
    // icon and, unless it is an icon skin, its label.
    QQuickItem *button = make(QByteArray(skin.name) + " { text: \"Calculer\"; icon.name: \"calculate\" }");
    QVERIFY(button);
    QCOMPARE(button->state(), QStringLiteral("up"));
    if (skin.fixedHeight > 0)
        QCOMPARE(button->implicitHeight(), skin.fixedHeight);

    // Each part the skin names, and how its opacity shows.
    const auto shown = [&](const QString &part) -> qreal {
        // The skin part is the button itself, so its own opacity is read, not that of a child.
        if (part == QLatin1String("skin"))
            return button->opacity();
        // A gradient has no opacity of its own: its dimming shows as the alpha of its two stop
        // colours, which have to agree.
        if (part == QLatin1String("gradient")) {
            const QColor top = button->property("gradientTop").value<QObject *>()->property("color").value<QColor>();
            const QColor bottom = button->property("gradientBottom").value<QObject *>()->property("color").value<QColor>();
            // QCOMPARE leaves its function with a bare return, which a lambda returning qreal
            // cannot contain, hence the inner lambda. A mismatch is still recorded as a failure,
            // but the outer lambda carries on.
            [&] { QCOMPARE(top.alphaF(), bottom.alphaF()); }();
            return top.alphaF();
        }
        // Icon and label are exposed under longer property names; the other parts use the part's
        // name unchanged.
        const char *name = part == QLatin1String("icon") ? "iconDisplay" : part == QLatin1String("label") ? "labelDisplay" : nullptr;
        QObject *item = button->property(name ? name : part.toLatin1().constData()).value<QObject *>();
        // -1 lies outside the expected values of 0 to 1, so a part that is missing fails the
        // comparison instead of passing unnoticed.
        return item ? item->property("opacity").toReal() : -1;
    };
    // Skin and icon are required of every skin, and the label of all but the icon skins. The four
    // parts below are checked just where the button has the property.
    QStringList parts {"skin", "icon"};
    if (!iconOnly(skin.kind))
        parts << "label";
    for (const char *part : {"face", "gradient", "fill", "stroke"}) {
        const QString name = QString::fromLatin1(part);
        // The gradient is probed through gradientTop, since it is exposed as two stops and not as
        // one property.
        if (name == QLatin1String("gradient") ? button->property("gradientTop").isValid() : button->property(part).isValid())
            parts << name;
    }
    // Skin, icon and label already make 3, so this bites on the icon skins: they have to expose at
    // least one of the four optional parts.
    QVERIFY2(parts.size() >= 3, qPrintable(parts.join(',')));

    // Going back to "up" between the other two shows that the dimming is undone and not merely
    // applied.
    for (const QString &state : {QStringLiteral("down"), QStringLiteral("up"), QStringLiteral("disabled")}) {
        // Both properties are set on each pass, so the "down" of an earlier pass cannot linger
        // into "disabled".
        button->setProperty("down", state == QLatin1String("down"));
        button->setProperty("enabled", state != QLatin1String("disabled"));
        // Read straight after the properties are set, with no event loop in between: the state has
        // to follow by binding, at once.
        QCOMPARE(button->state(), state);
        for (const QString &part : parts)
            // Colours keep 16 bits of alpha.
            QVERIFY2(qAbs(shown(part) - expected(skin, part, state)) < 0.001,
                     qPrintable(QStringLiteral("%1 in %2: %3").arg(part, state).arg(shown(part))));
    }

    // A hand over the button where there is a pointer.
    bool hand = false;
    // Found by class name, as the handler's C++ type is not in Qt's public headers. The test is
    // "contains" because the real name carries a prefix, QQuickHoverHandler. With no handler at
    // all, hand stays false and the check fails.
    for (QObject *child : button->findChildren<QObject *>()) {
        if (QByteArray(child->metaObject()->className()).contains("HoverHandler"))
            hand = child->property("cursorShape").toInt() == Qt::PointingHandCursor;
    }
    QVERIFY(hand);
}

// The connection skins draw the language file's <b> runs in bold; a plain label shows the tags.
void TestSkins::richLabel()
{
    const QString markup = Orvane::localisation()->tf(QStringLiteral("btn_facebook"));
    QVERIFY(markup.contains(QLatin1String("<b>")));
    QQuickItem *rich = make("ButtonSkinConnectionFacebook { width: 2000; text: Lang.tf(\"btn_facebook\") }");
    // Bold is switched off so that the extra width of this label comes from the visible tags and
    // not from the weight.
    QQuickItem *plainSkin = make("ButtonSkinConnexion { width: 2000; font.bold: false; text: Lang.tf(\"btn_facebook\") }");
    // The lower bound. It repeats the words of btn_facebook without tags, and its font has to
    // match the skin's, so a change to either needs one here.
    QQuickItem *regular = make("Text { textFormat: Text.PlainText; font.family: \"Lato\"; font.pixelSize: 20; text: \"S'inscrire avec facebook\" }");
    QVERIFY(rich && plainSkin && regular);
    auto *label = rich->property("labelDisplay").value<QQuickItem *>();
    auto *plainLabel = plainSkin->property("labelDisplay").value<QQuickItem *>();
    QVERIFY(label && plainLabel);
    QCOMPARE(label->property("textFormat").toInt(), 4 /* Text.StyledText */);
    const qreal bold = label->implicitWidth();
    QVERIFY2(bold > regular->implicitWidth(), qPrintable(QStringLiteral("%1 vs %2").arg(bold).arg(regular->implicitWidth())));
    // One bold run adds the seven characters of its opening and closing tags when they are drawn,
    // far more than bold strokes add.
    QVERIFY2(bold < plainLabel->implicitWidth(), qPrintable(QStringLiteral("%1 vs %2").arg(bold).arg(plainLabel->implicitWidth())));
}

// The badge follows its text, shown for "3" and hidden for an empty one, until badgeVisible is set
// to true, which shows it even without text.
void TestSkins::badge()
{
    QQuickItem *button = make("ButtonSkinIconNotif { badgeText: \"3\" }");
    QVERIFY(button);
    auto *badge = button->property("badge").value<QQuickItem *>();
    auto *label = button->property("badgeLabel").value<QQuickItem *>();
    QVERIFY(badge && label);
    QVERIFY(badge->isVisible());
    QCOMPARE(label->property("text").toString(), QStringLiteral("3"));
    button->setProperty("badgeText", QString());
    QVERIFY(!badge->isVisible());
    button->setProperty("badgeVisible", true);
    QVERIFY(badge->isVisible());
}

// The panel sizes itself round its child: 100 wide plus a padding of 10 on both sides gives 120,
// and 40 high gives 60.
void TestSkins::roundedCorner()
{
    QQuickItem *panel = make("RoundedCornerSkin { padding: 10; Rectangle { objectName: \"child\"; width: 100; height: 40 } }");
    QVERIFY(panel);
    auto *background = panel->property("background").value<QQuickItem *>();
    auto *group = panel->property("contentGroup").value<QQuickItem *>();
    QVERIFY(background && group);
    auto *child = panel->findChild<QQuickItem *>(QStringLiteral("child"));
    QVERIFY(child);
    // A child declared inside the panel has to land in contentGroup, not directly under the panel,
    // or the padding would not apply to it.
    QCOMPARE(child->parentItem(), group);
    QCOMPARE(panel->implicitWidth(), 120.0);
    QCOMPARE(panel->implicitHeight(), 60.0);
    QVERIFY(background->property("radius").toReal() > 0);
    QCOMPARE(panel->state(), QStringLiteral("normal"));
    panel->setEnabled(false);
    QCOMPARE(panel->state(), QStringLiteral("disabled"));
    // Unlike most button skins, a disabled panel changes state without fading, and neither does
    // its background.
    QCOMPARE(panel->opacity(), 1.0);
    QCOMPARE(background->opacity(), 1.0);
}

// A break tag turns into a space while other tags vanish without one, upper case and self-closing
// forms included. An escaped "<" has to survive as text and not be taken for the start of a tag.
// Runs of blanks and newlines shrink to one space, with none at the ends.
void TestSkins::plainNames_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("plain") << "Calculer" << "Calculer";
    QTest::newRow("bold run") << "<b>S'inscrire</b> avec facebook" << "S'inscrire avec facebook";
    QTest::newRow("line breaks") << "cette étape<br>est facultative<BR/>ici" << "cette étape est facultative ici";
    QTest::newRow("entities") << "Sel &amp; poivre &lt;3" << "Sel & poivre <3";
    QTest::newRow("blanks") << "  deux\n  lignes " << "deux lignes";
    QTest::newRow("empty") << "" << "";
}

// What a screen reader says for the language file's labels: no tags, no entities.
void TestSkins::plainNames()
{
    QFETCH(QString, markup);
    QFETCH(QString, spoken);
    QCOMPARE(Lang::plain(markup), spoken);
}

void TestSkins::accessibility_data()
{
    // Shares the single "row" column, so each skin in the table is checked here too.
    qml_data();
}

// Every skin is a button to a screen reader: named by its caption without markup (or by its
// accessibleName), and its press action does what a tap does, nothing while disabled.
void TestSkins::accessibility()
{
    QFETCH(int, row);
    const SkinRow &skin = skins()[row];
    QQuickWindow window;
    QQuickItem *button = make(QByteArray(skin.name) + " { text: Lang.tf(\"btn_register\") }");
    QVERIFY(button);
    // Sets the visual parent only, not QObject ownership, so the window does not become the item's
    // owner.
    button->setParentItem(window.contentItem());
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(button);
    QVERIFY(node);
    QCOMPARE(node->role(), QAccessible::Button);
    // The words of btn_register in the language file, without its markup; editing that entry means
    // editing this.
    QCOMPARE(node->text(QAccessible::Name), QStringLiteral("S'inscrire avec un e-mail"));

    button->setProperty("accessibleName", QStringLiteral("Publier"));
    button->setProperty("accessibleDescription", QStringLiteral("3 j'aime"));
    // The same node is asked again: the name has to be read afresh from the button, with
    // accessibleName winning over the text that is still set.
    QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Publier"));
    QCOMPARE(node->text(QAccessible::Description), QStringLiteral("3 j'aime"));

    QAccessibleActionInterface *actions = node->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The button is known here only as a QQuickItem, which has no clicked signal in C++, so the
    // string form looks it up at run time.
    QSignalSpy clicked(button, SIGNAL(clicked()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.count(), 1);

    // A disabled button's press does nothing, as a tap would.
    button->setEnabled(false);
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.count(), 1);
    // Taken out of the scene before the local window is destroyed, because the item is not deleted
    // here.
    button->setParentItem(nullptr);
}

void TestSkins::disabledReported_data()
{
    QTest::addColumn<QByteArray>("qml");
    // Wrapped in QByteArray because a bare literal streamed into a test row is stored as a
    // QString, which would not match the column's type.
    QTest::newRow("ButtonSkinCalc") << QByteArray("ButtonSkinCalc { text: \"Calculer\" }");
    QTest::newRow("ButtonSkinIcon") << QByteArray("ButtonSkinIcon { icon.name: \"send\"; accessibleName: \"Publier\" }");
    QTest::newRow("field") << QByteArray("TextInput { Accessible.role: Accessible.EditableText; Accessible.name: \"Titre\" }");
    // Disabled through its parent, as a form's panel disables its buttons.
    QTest::newRow("inside a disabled panel")
        << QByteArray("Item { property Item inner: button; ButtonSkinText { id: button; text: \"Envoyer\" } }");
}

// A disabled control is reported disabled, and enabled again when it is.
void TestSkins::disabledReported()
{
    QFETCH(QByteArray, qml);
    QQuickWindow window;
    QQuickItem *root = make(qml);
    QVERIFY(root);
    root->setParentItem(window.contentItem());
    // The row with a panel exposes its button as "inner"; the others have no such property, so the
    // conversion yields null and the root is the control itself.
    QQuickItem *control = root->property("inner").value<QQuickItem *>();
    if (!control)
        control = root;
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(control);
    QVERIFY(node);
    // Checked before disabling, so that a node which always reports itself disabled cannot pass.
    QVERIFY(!node->state().disabled);
    // Applied to the root even when the control sits inside it: enabled is inherited down the item
    // tree, and the report has to use that effective value.
    root->setEnabled(false);
    QVERIFY(node->state().disabled);
    root->setEnabled(true);
    QVERIFY(!node->state().disabled);
    root->setParentItem(nullptr);
}

// At scale 1 the control's own units and the drawn ones coincide, so it is the other rows that can
// tell a wrong report from a right one.
void TestSkins::reportedRect_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::newRow("1") << 1.0;
    QTest::newRow("0.8 (a desktop at 96 dpi)") << 0.8;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("3") << 3.0;
}

// A control's reported rectangle is where it is drawn: Root scales its views from the top left,
// and the report must follow that scale, not the control's own units.
void TestSkins::reportedRect()
{
    QFETCH(qreal, scale);
    QQuickWindow window;
    // Large enough for the biggest row: at scale 3 the button's far corner is at 5 + 130 * 3 = 395
    // by 7 + 70 * 3 = 217.
    window.resize(600, 600);
    QQuickItem *stage = make("Item { transformOrigin: Item.TopLeft; property Item inner: button;"
                             " ButtonSkinCalc { id: button; x: 10; y: 20; width: 120; height: 50; text: \"Calculer\" } }");
    QVERIFY(stage);
    stage->setParentItem(window.contentItem());
    // The offset is not scaled while the button's position is: at 1.5 the button starts at 5 + 10
    // * 1.5 = 20 and 7 + 20 * 1.5 = 37.
    stage->setPosition({5, 7});
    stage->setScale(scale);
    window.show();
    // Global coordinates are compared below, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *button = stage->property("inner").value<QQuickItem *>();
    QVERIFY(button);
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(button);
    QVERIFY(node);
    const QRectF scene = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    QCOMPARE(scene.size(), QSizeF(120 * scale, 50 * scale));
    const QRect expected = QRectF(window.mapToGlobal(scene.topLeft()), scene.size()).toRect();
    QCOMPARE(node->rect(), expected);
    // And a point inside what is drawn finds the control.
    QAccessibleInterface *windowNode = QAccessible::queryAccessibleInterface(&window);
    QVERIFY(windowNode);
    // A QRect's bottomRight is its last pixel, so 2 less stays inside. At scale 3 that is (392,
    // 214) in the window, whereas a 120 by 50 report would end near (155, 117) and miss it.
    const QPoint inside = expected.bottomRight() - QPoint(2, 2);
    QAccessibleInterface *hit = windowNode->childAt(inside.x(), inside.y());
    // childAt goes down one level at a time, so this descends until it meets the button or finds
    // nothing deeper.
    while (hit && hit->object() != button && hit->childAt(inside.x(), inside.y()))
        hit = hit->childAt(inside.x(), inside.y());
    QVERIFY(hit);
    QCOMPARE(hit->object(), button);
    stage->setParentItem(nullptr);
}

void TestSkins::fields_data()
{
    QTest::addColumn<bool>("password");
    QTest::newRow("text") << false;
    QTest::newRow("password") << true;
}

// A field is typed into through the interface as with keys (its textEdited handlers run), is
// named by its caption, and a password field never hands its password over.
void TestSkins::fields()
{
    QFETCH(bool, password);
    QQuickWindow window;
    // The edits counter goes up in onTextEdited, which Qt emits for a user's edits and not when
    // the text property is set.
    QQuickItem *field = make(QByteArray("TextInput { property string accessibleName: \"Mot de passe\"; property int edits: 0;"
                                        " Accessible.role: Accessible.EditableText; Accessible.name: accessibleName;"
                                        " onTextEdited: edits++; ")
                             + (password ? "echoMode: TextInput.Password; Accessible.passwordEdit: true }" : "}"));
    QVERIFY(field);
    field->setParentItem(window.contentItem());
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(field);
    QVERIFY(node);
    QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Mot de passe"));
    QAccessibleEditableTextInterface *editable = node->editableTextInterface();
    QVERIFY(editable);
    // An empty range at 0 makes this a plain insertion into the empty field.
    editable->replaceText(0, 0, QStringLiteral("kelvaro-demo"));
    QCOMPARE(field->property("text").toString(), QStringLiteral("kelvaro-demo"));
    QVERIFY(field->property("edits").toInt() > 0);
    // The end offset is exclusive: characters 0 to 6 are "kelvaro", so "K" takes their place and
    // "-demo" stays.
    editable->replaceText(0, 7, QStringLiteral("K"));
    QCOMPARE(field->property("text").toString(), QStringLiteral("K-demo"));

    QAccessibleTextInterface *text = node->textInterface();
    QVERIFY(text);
    int start = 0, end = 0;
    // Three separate ways to read the content, each of which could give a password away on its
    // own.
    const QStringList told = {text->text(0, text->characterCount()), node->text(QAccessible::Value),
                              text->textAtOffset(0, QAccessible::LineBoundary, &start, &end)};
    // One check for both rows: the plain field has to contain "demo" in all three answers, the
    // password field in none.
    for (const QString &said : told)
        QCOMPARE(said.contains(QLatin1String("demo")), !password);

    field->setProperty("readOnly", true);
    // The interface is asked for anew, since a read-only field has to stop offering it; the
    // pointer obtained earlier is not used again.
    QVERIFY(!node->editableTextInterface());
    field->setParentItem(nullptr);
}

// Supplies main(). The moc output is included below because the Q_OBJECT class is declared in a
// .cpp file.
QTEST_MAIN(TestSkins)
#include "tst_skins.moc"

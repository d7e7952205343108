// Every interactive control of the application's QML declares an accessible name, or takes one
// from a skin that names it: read from the QML files themselves, so that a screen added later
// without names fails here before anyone tries it with a screen reader.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// One object declaration of a QML file: its type, where it starts, the text of its own body
// (nested objects cut out) and the object it sits in.
struct QmlObject
{
    QString type;
    QString component; // "component Name: Type {" declares Name
    int line = 0;
    QString own;
    int parent = -1;
};

// Blanks out comments and string contents, keeping line breaks, so braces and names inside
// them count for nothing.
QString code(const QString &text)
{
    QString out = text;
    enum { Code, Line, Block, String } mode = Code;
    QChar quote;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        const QChar next = i + 1 < out.size() ? out.at(i + 1) : QChar();
        switch (mode) {
        case Code:
            if (c == u'/' && next == u'/')
                mode = Line;
            else if (c == u'/' && next == u'*')
                mode = Block;
            else if (c == u'"' || c == u'\'' || c == u'`') {
                mode = String;
                quote = c;
                continue;
            } else
                continue;
            out[i] = u' ';
            break;
        case Line:
            if (c == u'\n')
                mode = Code;
            else
                out[i] = u' ';
            break;
        case Block:
            if (c == u'*' && next == u'/') {
                out[i] = out[i + 1] = u' ';
                ++i;
                mode = Code;
            } else if (c != u'\n') {
                out[i] = u' ';
            }
            break;
        case String:
            if (c == u'\\') {
                out[i] = u' ';
                if (i + 1 < out.size())
                    out[++i] = u' ';
            } else if (c == quote) {
                mode = Code;
            } else if (c != u'\n') {
                out[i] = u' ';
            }
            break;
        }
    }
    return out;
}

QList<QmlObject> objects(const QString &text)
{
    const QString source = code(text);
    // "Type {", "T.Type {", "component Name: Type {", "Type on property {"
    static const QRegularExpression head(
        QStringLiteral(R"((?:component\s+(\w+)\s*:\s*)?([A-Z]\w*(?:\.[A-Z]\w*)?)(?:\s+on\s+[\w.]+)?\s*$)"));
    QList<QmlObject> found;
    struct Open
    {
        int object; // -1: a block of code, not an object
        qsizetype start;
        QString own;
    };
    QList<Open> stack;
    qsizetype last = 0;
    auto flush = [&](qsizetype upTo) {
        if (!stack.isEmpty())
            stack.last().own += source.mid(last, upTo - last);
        last = upTo;
    };
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (c == u'{') {
            flush(i);
            qsizetype from = source.lastIndexOf(u'\n', i - 1) + 1;
            const QString before = source.mid(from, i - from);
            const QRegularExpressionMatch m = head.match(before);
            int parent = -1;
            for (qsizetype s = stack.size() - 1; s >= 0; --s) {
                if (stack.at(s).object >= 0) {
                    parent = stack.at(s).object;
                    break;
                }
            }
            int index = -1;
            if (m.hasMatch() && !before.trimmed().endsWith(u')')) {
                QmlObject object;
                object.component = m.captured(1);
                object.type = m.captured(2);
                object.line = int(source.left(i).count(u'\n')) + 1;
                object.parent = parent;
                found << object;
                index = int(found.size()) - 1;
            }
            stack << Open{index, i, {}};
            last = i + 1;
        } else if (c == u'}' && !stack.isEmpty()) {
            flush(i);
            const Open open = stack.takeLast();
            if (open.object >= 0)
                found[open.object].own = open.own;
            else if (!stack.isEmpty())
                stack.last().own += open.own; // a handler's code belongs to its object
            last = i + 1;
        }
    }
    return found;
}

bool isButtonSkin(const QString &type)
{
    static const QRegularExpression skin(QStringLiteral(R"(^(ButtonSkin\w*|Skin\w*Button)$)"));
    return type != QLatin1String("ButtonSkinState") && skin.match(type).hasMatch();
}

bool isField(const QString &type)
{
    static const QStringList fields = {QStringLiteral("TextField"),        QStringLiteral("T.TextField"),
                                       QStringLiteral("TextInput"),        QStringLiteral("TextArea"),
                                       QStringLiteral("T.TextArea"),       QStringLiteral("TextEdit"),
                                       QStringLiteral("ComboBox"),         QStringLiteral("T.ComboBox"),
                                       QStringLiteral("T.AbstractButton"), QStringLiteral("AbstractButton")};
    return fields.contains(type);
}

bool isTapArea(const QString &type)
{
    return type == QLatin1String("MouseArea") || type == QLatin1String("TapHandler");
}

bool declares(const QString &own, const QString &property)
{
    const QRegularExpression line(QStringLiteral(R"((^|[\s;{])%1\s*:)").arg(QRegularExpression::escape(property)));
    return line.match(own).hasMatch();
}

// Controls that need no name of their own, each with its reason: file, type and the line's
// neighbourhood are the key, so a new control of the same kind elsewhere is still checked.
struct Exception
{
    const char *file;
    const char *type;
    const char *reason;
};

const QList<Exception> &exceptions()
{
    static const QList<Exception> list = {
        {"views/navigators/SearchView.qml", "TapHandler",
         "a tap on the query's frame only gives the focus to its field, which is named itself"},
        {"skins/ScrollingNativeTextInputSkin.qml", "TapHandler",
         "a tap on the frame only gives the focus to the skin's editor, which is named itself"},
        {"skins/ConfirmDialog.qml", "MouseArea",
         "a press beside the question's panel does what its \"Annuler\" choice does, which is named itself"},
    };
    return list;
}

const Exception *exceptionFor(const QString &file, const QString &type)
{
    for (const Exception &e : exceptions()) {
        if (file == QLatin1String(e.file) && type == QLatin1String(e.type))
            return &e;
    }
    return nullptr;
}

// The controls of one file that nobody names, as "file:line Type".
QStringList unnamedControls(const QString &relative, const QString &text, int *checked = nullptr)
{
    const QList<QmlObject> found = objects(text);
    // A file's own skins ("component Tab: ButtonSkinText2 {"): their uses are checked as skins.
    QStringList localSkins;
    for (const QmlObject &object : found) {
        if (!object.component.isEmpty() && isButtonSkin(object.type))
            localSkins << object.component;
    }
    QStringList missing;
    for (const QmlObject &object : found) {
        if (!object.component.isEmpty() && isButtonSkin(object.type))
            continue; // a definition: its uses give the caption
        QString where = QStringLiteral("%1:%2 %3").arg(relative).arg(object.line).arg(object.type);
        bool ok = true;
        if (isButtonSkin(object.type) || localSkins.contains(object.type)) {
            // A skin's own definition in the skins folder: the base names it.
            if (relative.startsWith(QLatin1String("skins/")) && object.parent < 0)
                continue;
            ok = declares(object.own, QStringLiteral("text")) ||
                declares(object.own, QStringLiteral("accessibleName")) ||
                declares(object.own, QStringLiteral("Accessible.name"));
        } else if (isField(object.type)) {
            ok = declares(object.own, QStringLiteral("Accessible.name"));
        } else if (isTapArea(object.type)) {
            const QmlObject *owner = object.parent >= 0 ? &found.at(object.parent) : nullptr;
            ok = owner && (declares(owner->own, QStringLiteral("Accessible.name")) || isButtonSkin(owner->type));
            where += QStringLiteral(" (its owner declares no Accessible.name)");
        } else {
            continue;
        }
        if (checked)
            ++*checked;
        if (!ok && !exceptionFor(relative, object.type))
            missing << where;
    }
    return missing;
}

QString sourceDir()
{
    return QStringLiteral(KELVARO_SOURCE_DIR "/src");
}

} // namespace

class TestQmlAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void reader_data();
    void reader();
    void everyControlNamed();
    void exceptionsStillNeeded();
};

void TestQmlAccessibility::reader_data()
{
    QTest::addColumn<QString>("qml");
    QTest::addColumn<bool>("named");
    QTest::newRow("named field") << "T.TextField { Accessible.name: \"Titre\" }" << true;
    QTest::newRow("unnamed field") << "TextInput { text: \"a\" }" << false;
    QTest::newRow("name in a nested object does not count")
        << "T.TextField { background: Rectangle { Accessible.name: \"x\" } }" << false;
    QTest::newRow("name after a handler's block")
        << "TextArea { onTextChanged: { if (x) { y() } }\n Accessible.name: \"Texte\" }" << true;
    QTest::newRow("a brace in a string or comment") << "TextInput { text: \"{\" // }\n Accessible.name: x }" << true;
    QTest::newRow("icon skin with a name")
        << "ButtonSkinIcon { icon.name: \"send\"; accessibleName: \"Publier\" }" << true;
    QTest::newRow("icon skin without") << "ButtonSkinIcon { icon.name: \"send\" }" << false;
    QTest::newRow("captioned skin") << "ButtonSkinCalc { text: Lang.r(\"calc\") }" << true;
    QTest::newRow("a file's own skin, used with a caption")
        << "Item { component Tab: ButtonSkinText2 { height: 4 }\n Tab { text: \"Amis\" } }" << true;
    QTest::newRow("a file's own skin, used without")
        << "Item { component Tab: ButtonSkinText2 { height: 4 }\n Tab { height: 5 } }" << false;
    QTest::newRow("tap area, owner named") << "Text { Accessible.name: text\n TapHandler { onTapped: go() } }" << true;
    QTest::newRow("tap area, owner unnamed") << "Text { TapHandler { onTapped: go() } }" << false;
    QTest::newRow("mouse area in a skin") << "ButtonSkinText { text: \"Ok\"; MouseArea { } }" << true;
}

// The reader finds what a control declares in its own body, not in what it holds.
void TestQmlAccessibility::reader()
{
    QFETCH(QString, qml);
    QFETCH(bool, named);
    int checked = 0;
    const QStringList missing = unnamedControls(QStringLiteral("views/Sample.qml"), qml, &checked);
    QVERIFY(checked > 0);
    QVERIFY2(missing.isEmpty() == named, qPrintable(missing.join(u',')));
}

void TestQmlAccessibility::everyControlNamed()
{
    QStringList missing;
    int checked = 0;
    QDirIterator files(sourceDir(), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(files.hasNext());
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        missing << unnamedControls(QDir(sourceDir()).relativeFilePath(path), QString::fromUtf8(file.readAll()),
                                   &checked);
    }
    // The screens hold some eighty controls: far fewer means the reader lost its way.
    QVERIFY2(checked > 60, qPrintable(QString::number(checked)));
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("\n") + missing.join(u'\n')));
}

// An exception whose control has gone, or has been named since, is taken out of the table.
void TestQmlAccessibility::exceptionsStillNeeded()
{
    for (const Exception &e : exceptions()) {
        QFile file(sourceDir() + u'/' + QLatin1String(e.file));
        QVERIFY2(file.open(QIODevice::ReadOnly), e.file);
        const QList<QmlObject> found = objects(QString::fromUtf8(file.readAll()));
        const bool present = std::any_of(found.begin(), found.end(), [&](const QmlObject &o) {
            return o.type == QLatin1String(e.type) && !declares(o.own, QStringLiteral("Accessible.name"));
        });
        QVERIFY2(present, qPrintable(QStringLiteral("%1 %2: %3").arg(e.file, e.type, e.reason)));
    }
}

QTEST_APPLESS_MAIN(TestQmlAccessibility)
#include "tst_qmlaccessibility.moc"

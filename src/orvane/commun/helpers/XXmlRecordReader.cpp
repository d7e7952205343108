#include "orvane/commun/helpers/XXmlRecordReader.h"

#include <QHash>
#include <QList>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>

namespace {

const QString contentKey = QStringLiteral("_content");

// One member being collected. Repeated members grow a list kept outside any QVariant, so that an
// append never copies what is already there.
struct Member
{
    QVariant single;
    QVariantList list;
    bool isList = false;
};

struct Frame
{
    QString name;
    QXmlStreamAttributes attributes;
    QHash<QString, Member> members;
    QString text;
    QString pendingSpace; // white space after the text so far: kept only if more text follows
    bool hasText = false;
    bool hasElements = false;
};

// Absent and the empty text are not present; anything else is, an empty map or list included.
bool isPresent(const QVariant &value)
{
    if (!value.isValid())
        return false;
    if (value.typeId() == QMetaType::QString)
        return !value.toString().isEmpty();
    return true;
}

void store(Frame &parent, const QString &name, QVariant &&value, const QStringList &arrays)
{
    Member &m = parent.members[name];
    if (m.isList) {
        m.list.append(std::move(value));
    } else if (isPresent(m.single)) {
        m.list.reserve(2);
        m.list.append(std::move(m.single));
        m.list.append(std::move(value));
        m.single = QVariant();
        m.isList = true;
    } else if (arrays.contains(name)) {
        m.single = QVariant();
        m.list.append(std::move(value));
        m.isList = true;
    } else {
        m.single = std::move(value);
    }
}

void addAttributes(QVariantMap &map, const QXmlStreamAttributes &attributes)
{
    for (const QXmlStreamAttribute &a : attributes)
        map.insert(a.name().toString(), a.value().toString());
}

// The value an element stands for. `isRoot`: the element handed to the mapping itself, for which
// a lone text child is not kept (only a child element is read as a leaf).
QVariant close(Frame &f, bool isRoot)
{
    if (!f.hasElements && f.hasText && !isRoot) {
        if (f.attributes.isEmpty())
            return std::move(f.text);
        QVariantMap map;
        map.insert(contentKey, std::move(f.text));
        addAttributes(map, f.attributes);
        return map;
    }
    if (!f.hasElements && !f.hasText) {
        if (f.attributes.isEmpty())
            return QString();
        QVariantMap map;
        addAttributes(map, f.attributes);
        map.insert(contentKey, QString());
        return map;
    }
    QVariantMap map;
    for (auto it = f.members.begin(); it != f.members.end(); ++it) {
        Member &m = it.value();
        map.insert(it.key(), m.isList ? QVariant(std::move(m.list)) : std::move(m.single));
    }
    // After the children: an attribute replaces a child element of the same name.
    addAttributes(map, f.attributes);
    return map;
}

} // namespace

namespace XXmlRecordReader {

QVariant parseElement(QXmlStreamReader &reader, const QStringList &arrays)
{
    if (!reader.isStartElement())
        return {};
    QList<Frame> stack;
    stack.append(Frame{reader.name().toString(), reader.attributes(), {}, {}, {}, false, false});
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (stack.size() >= maxDepth)
                return {};
            Frame &parent = stack.last();
            parent.hasElements = true;
            stack.append(Frame{reader.name().toString(), reader.attributes(), {}, {}, {}, false, false});
            break;
        }
        case QXmlStreamReader::Characters: {
            // White space standing alone (between elements, around a CDATA section) is dropped;
            // white space between two runs of text (around an entity) is part of the text.
            Frame &f = stack.last();
            if (reader.isWhitespace() && !reader.isCDATA()) {
                if (f.hasText)
                    f.pendingSpace += reader.text();
                break;
            }
            if (!f.pendingSpace.isEmpty()) {
                f.text += f.pendingSpace;
                f.pendingSpace.clear();
            }
            f.text += reader.text();
            f.hasText = true;
            break;
        }
        case QXmlStreamReader::EndElement: {
            Frame f = std::move(stack.last());
            stack.removeLast();
            if (stack.isEmpty())
                return close(f, true);
            QVariant value = close(f, false);
            store(stack.last(), f.name, std::move(value), arrays);
            break;
        }
        default: // comments, processing instructions, DTD, entity references: not kept
            break;
        }
    }
    return {}; // broken before the element closed
}

namespace {
QVariant parseRoot(QXmlStreamReader &reader, const QStringList &arrays)
{
    while (!reader.atEnd() && !reader.isStartElement())
        reader.readNext();
    if (!reader.isStartElement())
        return {};
    QVariant result = parseElement(reader, arrays);
    if (!result.isValid())
        return {};
    // Anything after the root must still be well-formed (no second root, no garbage).
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        return {};
    return result;
}

} // namespace

QVariant parseDocument(const QByteArray &xml, const QStringList &arrays)
{
    QXmlStreamReader reader(xml);
    return parseRoot(reader, arrays);
}

QVariant parseDocument(const QString &xml, const QStringList &arrays)
{
    QXmlStreamReader reader(xml);
    return parseRoot(reader, arrays);
}

} // namespace XXmlRecordReader

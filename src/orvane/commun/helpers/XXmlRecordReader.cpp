#include "orvane/commun/helpers/XXmlRecordReader.h"

#include <QHash>
#include <QList>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <unordered_map>
#include <vector>

namespace {

const QString contentKey = QStringLiteral("_content");

// One member being collected. Repeated members grow a list kept outside any QVariant, so that an
// append never copies what is already there.
struct Member
{
    QString name;
    QVariant single;
    QVariantList list;
    bool isList = false;
};

// An element being read. Frames are reused from one element to the next at the same depth, so
// their lists keep their capacity.
struct Frame
{
    QString name;
    QXmlStreamAttributes attributes;
    QList<Member> members;
    // Only for elements with many distinct children: their position in `members`.
    QHash<const QChar *, qsizetype> index;
    QString text;
    QString pendingSpace; // white space after the text so far: kept only if more text follows
    bool hasText = false;
    bool hasElements = false;

    void open(const QString &n, const QXmlStreamAttributes &a)
    {
        name = n;
        attributes = a;
        members.clear();
        index.clear();
        text.clear();
        pendingSpace.clear();
        hasText = false;
        hasElements = false;
    }
};

// Element names repeat all through an answer: each distinct name is made into a QString once, and
// equal names then share one buffer, so members compare by its address.
class NameCache
{
public:
    const QString &get(QStringView name)
    {
        auto it = _names.find(name);
        if (it != _names.end())
            return it->second;
        QString owned = name.toString();
        const QStringView key(owned); // points into the buffer the stored copy shares
        return _names.emplace(key, std::move(owned)).first->second;
    }

private:
    struct Hash
    {
        size_t operator()(QStringView v) const noexcept { return qHash(v); }
    };
    std::unordered_map<QStringView, QString, Hash> _names;
};

constexpr qsizetype indexFrom = 8;

// Absent and the empty text are not present; anything else is, an empty map or list included.
bool isPresent(const QVariant &value)
{
    if (!value.isValid())
        return false;
    if (value.typeId() == QMetaType::QString)
        return !value.toString().isEmpty();
    return true;
}

Member &memberOf(Frame &parent, const QString &name)
{
    const QChar *id = name.constData();
    if (parent.members.size() < indexFrom) {
        for (Member &m : parent.members) {
            if (m.name.constData() == id)
                return m;
        }
    } else {
        if (parent.index.isEmpty()) {
            for (qsizetype i = 0; i < parent.members.size(); ++i)
                parent.index.insert(parent.members.at(i).name.constData(), i);
        }
        const auto it = parent.index.constFind(id);
        if (it != parent.index.constEnd())
            return parent.members[it.value()];
        parent.index.insert(id, parent.members.size());
    }
    parent.members.append(Member{name, {}, {}, false});
    return parent.members.last();
}

void store(Frame &parent, const QString &name, QVariant &&value, const QStringList &arrays)
{
    Member &m = memberOf(parent, name);
    if (m.isList) {
        m.list.append(std::move(value));
    } else if (isPresent(m.single)) {
        m.list.reserve(2);
        m.list.append(std::move(m.single));
        m.list.append(std::move(value));
        m.single = QVariant();
        m.isList = true;
    } else if (!arrays.isEmpty() && arrays.contains(name)) {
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
    for (Member &m : f.members)
        map.insert(m.name, m.isList ? QVariant(std::move(m.list)) : std::move(m.single));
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
    NameCache names;
    std::vector<Frame> frames(1);
    qsizetype depth = 1; // frames[depth - 1] is the element being read
    frames[0].open(names.get(reader.name()), reader.attributes());
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (depth >= maxDepth)
                return {};
            frames[depth - 1].hasElements = true;
            if (qsizetype(frames.size()) == depth)
                frames.emplace_back();
            frames[depth].open(names.get(reader.name()), reader.attributes());
            ++depth;
            break;
        }
        case QXmlStreamReader::Characters: {
            // White space standing alone (between elements, around a CDATA section) is dropped;
            // white space between two runs of text (around an entity) is part of the text.
            Frame &f = frames[depth - 1];
            if (reader.isWhitespace() && !reader.isCDATA()) {
                if (f.hasText)
                    f.pendingSpace += reader.text();
                break;
            }
            if (!f.hasText) {
                f.text = reader.text().toString();
                f.hasText = true;
                break;
            }
            if (!f.pendingSpace.isEmpty()) {
                f.text += f.pendingSpace;
                f.pendingSpace.clear();
            }
            f.text += reader.text();
            break;
        }
        case QXmlStreamReader::EndElement: {
            Frame &f = frames[--depth];
            if (depth == 0)
                return close(f, true);
            store(frames[depth - 1], f.name, close(f, false), arrays);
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

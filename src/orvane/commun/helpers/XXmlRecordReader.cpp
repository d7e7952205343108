#include "orvane/commun/helpers/XXmlRecordReader.h"

#include <QHash>
#include <QList>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <cstring>
#include <deque>
#include <map>
#include <utility>
#include <vector>

namespace {

const QString contentKey = QStringLiteral("_content");

// FNV-1a over the UTF-16 units: names and leaf texts are short, and Qt's seeded string hash costs
// more than the lookups it serves here.
quint32 hashOf(QStringView s) noexcept
{
    quint32 h = 2166136261u;
    for (QChar c : s) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h;
}

// Element names repeat all through an answer: each distinct name is made into a QString once and
// kept at one address for the whole mapping, so frames and members hold and compare that address.
class NameCache
{
public:
    const QString *get(QStringView name)
    {
        if (2 * (_names.size() + 1) > _slots.size())
            grow();
        const size_t mask = _slots.size() - 1;
        for (size_t i = hashOf(name) & mask;; i = (i + 1) & mask) {
            const QString *&slot = _slots[i];
            if (!slot) {
                slot = &_names.emplace_back(name.toString());
                return slot;
            }
            if (QStringView(*slot) == name)
                return slot;
        }
    }

private:
    void grow()
    {
        std::vector<const QString *> old(_slots.empty() ? 64 : _slots.size() * 2);
        old.swap(_slots);
        const size_t mask = _slots.size() - 1;
        for (const QString *name : old) {
            if (!name)
                continue;
            size_t i = hashOf(*name) & mask;
            while (_slots[i])
                i = (i + 1) & mask;
            _slots[i] = name;
        }
    }

    std::deque<QString> _names; // never moves what it holds
    std::vector<const QString *> _slots; // open addressing; size a power of two, at most half full
};

// Short leaf texts repeat too (-1, a context alias, a member's name, a meta name): a small cache of
// the latest text per hash slot lets repeats share one buffer instead of each allocating its own.
// It only ever holds what the record holds anyway, and a miss costs one comparison.
class TextCache
{
public:
    QString get(QStringView text)
    {
        if (text.size() > maxLength)
            return text.toString();
        if (++_seen > 4 * qsizetype(_slots.size()) && _slots.size() < maxSlots)
            _slots.resize(_slots.size() * 4); // entries left at their old places just miss
        const quint32 hash = hashOf(text);
        Slot &slot = _slots[hash & (_slots.size() - 1)];
        if (slot.hash != hash || QStringView(slot.text) != text) {
            slot.hash = hash;
            slot.text = text.toString();
        }
        return slot.text;
    }

private:
    struct Slot
    {
        quint32 hash = 0;
        QString text;
    };
    static constexpr qsizetype maxLength = 24;
    static constexpr size_t maxSlots = 1024;
    std::vector<Slot> _slots = std::vector<Slot>(16);
    qsizetype _seen = 0;
};

// One member being collected. Repeated members grow a list kept outside any QVariant, so that an
// append never copies what is already there.
struct Member
{
    const QString *name;
    QVariant single;
    QVariantList list;
    bool isList = false;
};

// An element being read. Frames are reused from one element to the next at the same depth. The
// members of all open elements share one stack: an element's members are the top of it from
// `firstMember` on, since a child closes, and pops its own, before its parent adds the next one.
struct Frame
{
    const QString *name = nullptr;
    QXmlStreamAttributes attributes;
    size_t firstMember = 0;
    // Only for elements with many distinct children: the position of each in the member stack.
    QHash<const QString *, size_t> index;
    QString text;
    QString pendingSpace; // white space after the text so far: kept only if more text follows
    bool hasText = false;
    bool hasElements = false;

    void open(const QString *n, QXmlStreamAttributes &&a, size_t first)
    {
        name = n;
        // Hold the reader's attribute list only when there is one, so that it never has to copy
        // its own buffer before the next tag.
        if (!a.isEmpty() || !attributes.isEmpty())
            attributes = std::move(a);
        firstMember = first;
        if (!index.isEmpty())
            index.clear();
        if (!text.isNull())
            text = QString();
        if (!pendingSpace.isEmpty())
            pendingSpace.clear();
        hasText = false;
        hasElements = false;
    }
};

// Beyond this many distinct children, finding a member goes through the frame's index.
constexpr size_t indexFrom = 16;

Member &memberOf(std::vector<Member> &members, Frame &parent, const QString *name)
{
    const size_t count = members.size() - parent.firstMember;
    if (count <= indexFrom) {
        // Latest first: repeated siblings come one after the other.
        for (size_t i = members.size(); i > parent.firstMember; --i) {
            if (members[i - 1].name == name)
                return members[i - 1];
        }
    } else {
        if (parent.index.isEmpty()) {
            for (size_t i = parent.firstMember; i < members.size(); ++i)
                parent.index.insert(members[i].name, i);
        }
        const auto it = parent.index.constFind(name);
        if (it != parent.index.constEnd())
            return members[it.value()];
        parent.index.insert(name, members.size());
    }
    members.push_back(Member {name, {}, {}, false});
    return members.back();
}

// False when the member's list would grow past maxListSize.
bool store(std::vector<Member> &members, Frame &parent, const QString *name, QVariant &&value,
           const QStringList &arrays)
{
    using XXmlRecordReader::isPresent;
    Member &m = memberOf(members, parent, name);
    if (m.isList) {
        if (m.list.size() >= XXmlRecordReader::maxListSize)
            return false;
        m.list.append(std::move(value));
    } else if (isPresent(m.single)) {
        m.list.reserve(2);
        m.list.append(std::move(m.single));
        m.list.append(std::move(value));
        m.single = QVariant();
        m.isList = true;
    } else if (!arrays.isEmpty() && arrays.contains(*name)) {
        m.single = QVariant();
        m.list.append(std::move(value));
        m.isList = true;
    } else {
        m.single = std::move(value);
    }
    return true;
}

using Members = std::map<QString, QVariant>;

// An attribute replaces whatever stands under its name.
void addAttributes(Members &map, const QXmlStreamAttributes &attributes)
{
    for (const QXmlStreamAttribute &a : attributes)
        map.insert_or_assign(a.name().toString(), QVariant(a.value().toString()));
}

QVariant toVariant(Members &&members)
{
    return QVariant(QVariantMap(std::move(members)));
}

// The value an element stands for, taking its members off the stack. `isRoot`: the element
// handed to the mapping itself, for which a lone text child is not kept (only a child element is
// read as a leaf).
QVariant close(Frame &f, std::vector<Member> &members, bool isRoot)
{
    if (!f.hasElements && f.hasText && !isRoot) {
        if (f.attributes.isEmpty())
            return QVariant(std::exchange(f.text, QString()));
        Members map;
        map.emplace(contentKey, QVariant(std::exchange(f.text, QString())));
        addAttributes(map, f.attributes);
        return toVariant(std::move(map));
    }
    if (!f.hasElements && !f.hasText) {
        if (f.attributes.isEmpty())
            return QString();
        Members map;
        addAttributes(map, f.attributes);
        map.insert_or_assign(contentKey, QVariant(QString()));
        return toVariant(std::move(map));
    }
    Members map;
    for (size_t i = f.firstMember; i < members.size(); ++i) {
        Member &m = members[i];
        // Names often come in ascending order; the hint then saves the search.
        map.emplace_hint(map.end(), *m.name, m.isList ? QVariant(std::move(m.list)) : std::move(m.single));
    }
    members.resize(f.firstMember);
    // After the children: an attribute replaces a child element of the same name.
    addAttributes(map, f.attributes);
    return toVariant(std::move(map));
}

} // namespace

namespace XXmlRecordReader {

QVariant parseElement(QXmlStreamReader &reader, const QStringList &arrays)
{
    if (!reader.isStartElement())
        return {};
    NameCache names;
    TextCache texts;
    std::vector<Member> members;
    std::vector<Frame> frames(1);
    qsizetype depth = 1; // frames[depth - 1] is the element being read
    if (reader.attributes().size() > maxAttributes)
        return {};
    frames[0].open(names.get(reader.name()), reader.attributes(), 0);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (depth >= maxDepth || reader.attributes().size() > maxAttributes)
                return {};
            frames[depth - 1].hasElements = true;
            if (qsizetype(frames.size()) == depth)
                frames.emplace_back();
            frames[depth].open(names.get(reader.name()), reader.attributes(), members.size());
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
            if (f.hasElements)
                break; // text beside child elements is not kept
            if (!f.hasText) {
                f.text = texts.get(reader.text());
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
                return close(f, members, true);
            QVariant value = close(f, members, false);
            if (!store(members, frames[depth - 1], f.name, std::move(value), arrays))
                return {};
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

namespace {
template <typename Char>
bool startsWith(const Char *p, qsizetype n, const char *word)
{
    for (qsizetype i = 0; word[i]; ++i) {
        if (i >= n || p[i] != Char(word[i]))
            return false;
    }
    return true;
}

// Where `end` first stands at or after `from`, as an index past it; n when it never does.
template <typename Char>
qsizetype skipPast(const Char *p, qsizetype n, qsizetype from, const char *end)
{
    for (qsizetype i = from; i < n; ++i) {
        if (startsWith(p + i, n - i, end))
            return i + qsizetype(std::strlen(end));
    }
    return n;
}

// Walks the document as the XML reader will, tag by tag, without building anything: text and
// character data are passed over, and in a start tag each quoted value is one attribute. The
// default values that declarations give count together, whichever element they go to.
template <typename Char>
bool attributesWithin(const Char *p, qsizetype n)
{
    qsizetype declaredDefaults = 0;
    qsizetype i = 0;
    while (i < n) {
        if (p[i] != Char('<')) {
            ++i; // text: it cannot hold a '<' of its own
            continue;
        }
        const Char *at = p + i;
        const qsizetype left = n - i;
        if (startsWith(at, left, "<!--")) {
            i = skipPast(p, n, i + 4, "-->");
        } else if (startsWith(at, left, "<![CDATA[")) {
            i = skipPast(p, n, i + 9, "]]>");
        } else if (startsWith(at, left, "<?")) {
            i = skipPast(p, n, i + 2, "?>");
        } else if (startsWith(at, left, "</")) {
            i = skipPast(p, n, i + 2, ">");
        } else {
            // A start tag or a declaration: to its '>' outside quoted values. A document type's
            // own declarations follow its '[' and are read one by one.
            const bool declaration = left > 1 && at[1] == Char('!');
            const bool defaults = startsWith(at, left, "<!ATTLIST");
            qsizetype values = 0;
            Char quote = 0;
            for (++i; i < n; ++i) {
                const Char c = p[i];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == Char('"') || c == Char('\'')) {
                    quote = c;
                    ++values;
                } else if (c == Char('>') || (declaration && c == Char('['))) {
                    ++i;
                    break;
                }
            }
            if (defaults)
                declaredDefaults += values;
            else if (!declaration && values > maxAttributes)
                return false;
            if (declaredDefaults > maxAttributes)
                return false;
        }
    }
    return true;
}
} // namespace

bool attributesWithinLimit(QByteArrayView xml)
{
    return attributesWithin(xml.data(), xml.size());
}

bool attributesWithinLimit(QStringView xml)
{
    return attributesWithin(xml.utf16(), xml.size());
}

const QString *leafText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(value.constData());
    case QMetaType::QVariantMap: {
        const QVariantMap &map = *static_cast<const QVariantMap *>(value.constData());
        const auto it = map.constFind(contentKey);
        if (it == map.constEnd() || it->typeId() != QMetaType::QString)
            return nullptr;
        return static_cast<const QString *>(it->constData());
    }
    default:
        return nullptr;
    }
}

QVariant parseDocument(const QByteArray &xml, const QStringList &arrays)
{
    if (!attributesWithinLimit(QByteArrayView(xml)))
        return {};
    QXmlStreamReader reader(xml);
    return parseRoot(reader, arrays);
}

QVariant parseDocument(const QString &xml, const QStringList &arrays)
{
    if (!attributesWithinLimit(QStringView(xml)))
        return {};
    QXmlStreamReader reader(xml);
    return parseRoot(reader, arrays);
}

} // namespace XXmlRecordReader

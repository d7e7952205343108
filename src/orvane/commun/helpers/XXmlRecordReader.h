#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

class QXmlStreamReader;

// The one mapping of XML to a plain record, shared by XXML2JSONUtil and XXML2Object.
// It walks the token stream with a stack of its own instead of recursing, so nesting depth is
// bounded by memory, not by the call stack, and it touches each token once.
//
// Plain record: QString (text), QVariantMap (member name → value) or QVariantList (repeated
// members); every leaf is text. The name of the mapped element is not part of the result.
namespace XXmlRecordReader {

// Deeper documents are unreadable (null). The mapping itself would cope with any depth, but a
// record nested that deep is destroyed, copied and compared recursively by Qt: 100,000 levels
// need megabytes of call stack there. Service answers and the language file are a few levels deep.
inline constexpr qsizetype maxDepth = 1000;
// Attributes of one element, and entries of one list (repeated members). Far above what an answer
// or the language file holds (a page is at most a hundred posts): past them a document is read as
// unreadable, before the reader spends its time on it. The XML reader itself checks attributes
// against each other, so a tag with a hundred thousand of them would hold it for half a minute:
// a document's bytes are counted first.
inline constexpr qsizetype maxAttributes = 256;
inline constexpr qsizetype maxListSize = 10000;

// True when no start tag of the document carries more than maxAttributes attributes and its
// declarations give no more than that many default values in all.
bool attributesWithinLimit(QByteArrayView xml);
bool attributesWithinLimit(QStringView xml);

// Anything but absent and the empty text counts as present, an empty map or list included: the
// mapping drops an empty leading sibling by it, and the records test their members by it.
inline bool isPresent(const QVariant &value)
{
    if (!value.isValid())
        return false;
    return value.typeId() != QMetaType::QString || !static_cast<const QString *>(value.constData())->isEmpty();
}

// The text a leaf holds: the text itself, or the `_content` of a leaf that had attributes; null
// for anything else (absent, a nested map, a list). Valid while the value is.
const QString *leafText(const QVariant &value);

// Maps the document's root element; null (an invalid QVariant) when the XML is not well-formed.
QVariant parseDocument(const QByteArray &xml, const QStringList &arrays);
QVariant parseDocument(const QString &xml, const QStringList &arrays);

// Maps the element whose StartElement the reader stands on and leaves the reader on its
// EndElement. Null when the reader does not stand on a start tag or the XML breaks inside.
QVariant parseElement(QXmlStreamReader &reader, const QStringList &arrays);

} // namespace XXmlRecordReader

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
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

// Maps the document's root element; null (an invalid QVariant) when the XML is not well-formed.
QVariant parseDocument(const QByteArray &xml, const QStringList &arrays);
QVariant parseDocument(const QString &xml, const QStringList &arrays);

// Maps the element whose StartElement the reader stands on and leaves the reader on its
// EndElement. Null when the reader does not stand on a start tag or the XML breaks inside.
QVariant parseElement(QXmlStreamReader &reader, const QStringList &arrays);

} // namespace XXmlRecordReader

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

class QXmlStreamReader;

// XML to plain record, as the language file are read. The root element's name is not part
// of the result: the result is the map of the root's children and attributes. One child named N
// gives a single value, two or more a list in document order; every leaf is text; an empty
// element gives the empty text; a leaf with attributes gives a map with "_content" and them.
class XXML2JSONUtil
{
public:
    XXML2JSONUtil() = delete;

    // The document's root element mapped; null (invalid QVariant) when not well-formed.
    static QVariant parse(const QByteArray &xml);
    static QVariant parse(const QString &xml);
    // The element the reader stands on (a StartElement); the reader ends on its EndElement.
    static QVariant parse(QXmlStreamReader &reader);

    // Element names always mapped to a list, even when they occur once. Empty by default.
    static QStringList &arrays();
    static void setArrays(const QStringList &names) { arrays() = names; }
};

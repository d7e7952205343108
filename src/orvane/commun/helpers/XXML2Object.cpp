/*
 * Hands XML from bytes, text or an open reader to XXmlRecordReader, passing this class's own list
 * of array names.
 */
#include "orvane/commun/helpers/XXML2Object.h"

#include "orvane/commun/helpers/XXmlRecordReader.h"

QVariant XXML2Object::parse(const QByteArray &xml)
{
    return XXmlRecordReader::parseDocument(xml, arrays());
}

QVariant XXML2Object::parse(const QString &xml)
{
    return XXmlRecordReader::parseDocument(xml, arrays());
}

QVariant XXML2Object::parse(QXmlStreamReader &reader)
{
    return XXmlRecordReader::parseElement(reader, arrays());
}

QStringList &XXML2Object::arrays()
{
    // Separate from the list in XXML2JSONUtil: names added there have no effect here.
    static QStringList names;
    return names;
}

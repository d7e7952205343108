/*
 * Hands XML from bytes, text or an open reader to XXmlRecordReader, always with the one list of
 * array names shared by all callers.
 */
#include "orvane/commun/helpers/XXML2JSONUtil.h"

#include "orvane/commun/helpers/XXmlRecordReader.h"

QVariant XXML2JSONUtil::parse(const QByteArray &xml)
{
    return XXmlRecordReader::parseDocument(xml, arrays());
}

QVariant XXML2JSONUtil::parse(const QString &xml)
{
    return XXmlRecordReader::parseDocument(xml, arrays());
}

QVariant XXML2JSONUtil::parse(QXmlStreamReader &reader)
{
    return XXmlRecordReader::parseElement(reader, arrays());
}

QStringList &XXML2JSONUtil::arrays()
{
    // Created on first use; changes through the returned reference affect later parses.
    static QStringList names;
    return names;
}

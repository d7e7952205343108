/*
 * Round-trips the two sign-in fields through XSerializer's text; reading looks entries up by
 * literal name, an absent one becoming an empty string.
 */
#include "OptionsVo.h"

#include "orvane/commun/helpers/XSerializer.h"

QString OptionsVo::toString() const
{
    return XSerializer::serialiseObject(*this);
}

void OptionsVo::fromString(const QString &text)
{
    if (text.isEmpty())
        return;
    const QVariantMap entries = XSerializer::unserialiseObject(text);
    username = entries.value(QStringLiteral("username")).toString();
    password = entries.value(QStringLiteral("password")).toString();
}

#pragma once

#include "orvane/dms/core/vo/XVoFwd.h"

#include <QMetaType>
#include <QString>

// A file sent along with a new node: its extension ("jpg") and its content in Base64.
class XNodeFileVo
{
public:
    explicit XNodeFileVo(const QString &ext = {}, const QString &data64 = {}) : _ext(ext), _data64(data64) { }

    const QString &ext() const { return _ext; }
    const QString &data64() const { return _data64; }

private:
    QString _ext;
    QString _data64;
};

Q_DECLARE_METATYPE(XNodeFileVoPtr)

#pragma once

#include "orvane/dms/core/vo/XVoFwd.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

// One named value of a member: a profile field, or the avatar, whose stored file name is in
// `meta_file` (a name, not a URL).
class XUserMetaVo
{
public:
    explicit XUserMetaVo(const QVariant &item = {});

    double id() const { return _id; }
    const QString &meta_name() const { return _meta_name; }
    void setMeta_name(const QString &name) { _meta_name = name; }
    const QString &meta_value() const { return _meta_value; }
    void setMeta_value(const QString &value) { _meta_value = value; }
    double meta_file_size() const { return _meta_file_size; }
    void setMeta_file_size(double size) { _meta_file_size = size; }
    const QString &meta_file() const { return _meta_file; }
    void setMeta_file(const QString &file) { _meta_file = file; }

private:
    double _id = -1;
    QString _meta_name;
    QString _meta_value;
    double _meta_file_size = 0;
    QString _meta_file;
};

Q_DECLARE_METATYPE(XUserMetaVoPtr)

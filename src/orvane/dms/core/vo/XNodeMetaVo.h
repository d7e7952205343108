#pragma once

#include "orvane/dms/core/vo/XVoFwd.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

// One named value or file attached to a node.
class XNodeMetaVo
{
public:
    explicit XNodeMetaVo(const QVariant &item = {});

    double id() const { return _id; }
    void setId(double id) { _id = id; }
    double node_id() const { return _node_id; }
    void setNode_id(double id) { _node_id = id; }
    const QString &meta_value() const { return _meta_value; }
    void setMeta_value(const QString &value) { _meta_value = value; }
    const QString &meta_file() const { return _meta_file; }
    void setMeta_file(const QString &file) { _meta_file = file; }
    const QString &meta_name() const { return _meta_name; }
    void setMeta_name(const QString &name) { _meta_name = name; }
    // The Base64 content of a file to upload; answers never carry it.
    const QString &data64() const { return _data64; }

    // A named value for a node; returns this record so calls chain.
    XNodeMetaVo &fill(double nodeId, const QString &name, const QString &value);
    // A file for a node, its content in Base64; returns this record so calls chain.
    XNodeMetaVo &fileFill(double nodeId, const QString &fileName, const QString &data64);

private:
    double _id = -1;
    double _node_id = -1;
    QString _meta_value;
    QString _meta_file;
    QString _meta_name;
    QString _data64;
};

Q_DECLARE_METATYPE(XNodeMetaVoPtr)

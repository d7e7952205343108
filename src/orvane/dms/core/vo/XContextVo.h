#pragma once

#include "orvane/dms/core/vo/XVoFwd.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

// A content context of the service: the category a node belongs to (news, recipes, comments,
// messages, reports). The application names contexts by alias; the service wants their id.
class XContextVo
{
public:
    // From a context entry: `id`, `alias`, `title` and one node per `nodes` member.
    explicit XContextVo(const QVariant &item = {});
    XContextVo(const XContextVo &other) = default;
    XContextVo &operator=(const XContextVo &other) = default;
    ~XContextVo();

    double id() const { return _id; }
    void setId(double id) { _id = id; }
    const QString &title() const { return _title; }
    void setTitle(const QString &title) { _title = title; }
    const QString &alias() const { return _alias; }
    void setAlias(const QString &alias) { _alias = alias; }
    const QList<XNodeVoPtr> &nodes() const { return _nodes; }
    void setNodes(const QList<XNodeVoPtr> &nodes) { _nodes = nodes; }

private:
    friend class XVoTreeBuilder;

    double _id = -1;
    QString _title;
    QString _alias;
    QList<XNodeVoPtr> _nodes;
};

Q_DECLARE_METATYPE(XContextVoPtr)

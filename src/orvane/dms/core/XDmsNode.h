#pragma once

#include "orvane/dms/core/XCustomDms.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class XLikeVo;
class XNodeAddParams;
class XNodeGetParams;
class XNodeMetaVo;
class XNodeVo;
class XTimelineVo;
using XLikeVoPtr = QSharedPointer<XLikeVo>;
using XNodeMetaVoPtr = QSharedPointer<XNodeMetaVo>;
using XNodeVoPtr = QSharedPointer<XNodeVo>;
using XTimelineVoPtr = QSharedPointer<XTimelineVo>;

// The content half of the service client: nodes (recipes, news, comments, messages, reports),
// node metas, the member's timeline and likes.
class XDmsNode : public XCustomDms
{
public:
    using AnswerCallback = std::function<void(const QVariant &answer)>;
    using NodesCallback = std::function<void(const QList<XNodeVoPtr> &nodes)>;
    using NodeCallback = std::function<void(const XNodeVoPtr &node)>;
    using TextCallback = std::function<void(const QString &text)>;
    // std::nullopt is "no list" (a failed answer), as opposed to an empty list.
    using TimelinesCallback = std::function<void(const std::optional<QList<XTimelineVoPtr>> &timelines)>;
    using LikesCallback = std::function<void(const std::optional<QList<XLikeVoPtr>> &likes)>;
    using DoneCallback = std::function<void()>;
    // As NodesCallback, but std::nullopt when the service refused the query or its answer could
    // not be read, where `get` hands over the kept list of an earlier query.
    using QueryCallback = std::function<void(const std::optional<QList<XNodeVoPtr>> &nodes)>;

    explicit XDmsNode(XDms *parent) : XCustomDms(parent) { }

    void get(const XNodeGetParams &params, NodesCallback completion = {});
    // The same request as `get`, keeping `nodes` the same way; only the completion differs.
    void query(const XNodeGetParams &params, QueryCallback completion);
    void addMetas(const QList<XNodeMetaVoPtr> &metas, AnswerCallback completion = {});
    void del(const QString &nodeId, DoneCallback completion = {});
    void add(const XNodeAddParams &params, NodeCallback completion = {});
    XNodeVoPtr findById(double nodeId) const;
    void setMetaValue(double nodeId, const QString &metaName, const QString &value, AnswerCallback completion);
    void getMetaValue(double nodeId, const QString &metaName, TextCallback completion);
    void getTimelines(int row, double lastId, bool look, TimelinesCallback completion);
    void delTimeline(double timelineId, DoneCallback completion = {});
    void like(double nodeId, LikesCallback completion);

    const QList<XNodeVoPtr> &nodes() const { return _nodes; }
    double newTimeline() const { return _newTimeline; }
    void setNewTimeline(double count) { _newTimeline = count; }

protected:
    QList<XNodeVoPtr> _nodes;
    double _newTimeline = 0;
};

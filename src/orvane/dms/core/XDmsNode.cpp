/*
 * Sends the node, meta, timeline and like operations through post and turns each answer into typed
 * records. Only get and query replace the kept node list, which findById searches, and only
 * getTimelines updates the unread count here. Some completions go through the bus with callBack or
 * handOn, while others are called directly from the answer handler, so check which way a method
 * uses before relying on its timing.
 */
#include "orvane/dms/core/XDmsNode.h"

#include "orvane/commun/helpers/XArrayUtils.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/vo/XLikeVo.h"
#include "orvane/dms/core/vo/XNodeFileVo.h"
#include "orvane/dms/core/vo/XNodeMetaVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XTimelineVo.h"
#include "orvane/dms/core/vo/XVoReader.h"
#include "orvane/dms/core/vo/params/XNodeAddParams.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"

#include <cmath>

namespace {
QString s(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// The form of a node query, shared by `get` and `query`.
QVariantMap nodesVariables(const XNodeGetParams &params)
{
    using F = XCustomDms;
    // Each key is sent every time. A scope or context that was not set goes as empty text, which
    // differs from "[]" for one that was set but holds nothing.
    return {
        {s("row"), F::formNumber(params.nbRow())},
        {s("id"), F::formNumber(params.oldId())},
        {s("user_id"), F::formNumber(params.userId())},
        {s("title"), params.title()},
        {s("parent_id"), F::formNumber(params.parentId())},
        {s("receiver_id"), F::formNumber(params.receiverId())},
        {s("scope"), params.isScope() ? F::formNumbers(params.scope()) : QString()},
        // Aliases the handshake did not announce drop out, down to "[]".
        {s("context_id"), params.isContext() ? F::formNumbers(params.contextIds()) : QString()},
    };
}
} // namespace

void XDmsNode::get(const XNodeGetParams &params, NodesCallback completion)
{
    post(s("nodes"), nodesVariables(params), [this, completion](const QVariant &answer) {
        // A failed answer leaves _nodes as it was, so the completion then receives the list of the
        // last successful query, or an empty one if there was none.
        if (isOk(answer))
            _nodes = XArrayUtils::objectArrayToArray<XNodeVo>(answer, s("Nodes"));
        // The list is copied into the call, so a later answer that replaces _nodes does not change
        // which nodes this completion receives.
        if (completion)
            callBack([completion, nodes = _nodes] { completion(nodes); });
    });
}

void XDmsNode::query(const XNodeGetParams &params, QueryCallback completion)
{
    post(s("nodes"), nodesVariables(params), [this, completion](const QVariant &answer) {
        // Stays without a value unless the status is 0, so the caller can tell a failure from a
        // successful query that found nothing.
        std::optional<QList<XNodeVoPtr>> nodes;
        if (isOk(answer)) {
            _nodes = XArrayUtils::objectArrayToArray<XNodeVo>(answer, s("Nodes"));
            nodes = _nodes;
        }
        if (completion)
            callBack([completion, nodes] { completion(nodes); });
    });
}

void XDmsNode::addMetas(const QList<XNodeMetaVoPtr> &metas, AnswerCallback completion)
{
    // Two metas give count "2" and keys from "Nodemeta0[Node_id]" to "Nodemeta1[base64]"; an empty
    // list still sends a request, with count "0".
    QVariantMap variables{{s("count"), formNumber(double(metas.size()))}};
    for (qsizetype i = 0; i < metas.size(); ++i) {
        const XNodeMetaVoPtr &meta = metas.at(i);
        // A null entry is sent as a default record rather than skipped, so the indexes stay
        // without gaps and agree with count.
        const XNodeMetaVo values = meta ? *meta : XNodeMetaVo();
        const QString prefix = s("Nodemeta") + QString::number(i);
        variables.insert(prefix + s("[Node_id]"), formNumber(values.node_id()));
        variables.insert(prefix + s("[meta_name]"), values.meta_name());
        variables.insert(prefix + s("[meta_value]"), values.meta_value());
        variables.insert(prefix + s("[meta_file]"), values.meta_file());
        variables.insert(prefix + s("[base64]"), values.data64());
    }
    post(s("addnodemeta"), variables, handOn(completion));
}

void XDmsNode::del(const QString &nodeId, DoneCallback completion)
{
    // The status is not looked at: the completion runs for a refused deletion too. The node also
    // stays in _nodes until a later get or query replaces the list.
    post(s("delNode"), {{s("id"), nodeId}}, [completion](const QVariant &) { callBack(completion); });
}

void XDmsNode::add(const XNodeAddParams &params, NodeCallback completion)
{
    // Only the first context id is sent, as a plain number and not as a JSON list: ids 4 and 7 go
    // out as "4". With no context set, or no id found, the value is empty text.
    const QList<double> contextIds = params.isContext() ? params.contextIds() : QList<double>();
    const XNodeFileVoPtr &file = params.file();
    const QVariantMap variables{
        {s("content"), params.content()},
        {s("title"), params.title()},
        {s("context_id"), contextIds.isEmpty() ? QString() : formNumber(contextIds.first())},
        {s("thumb"), file ? file->ext() : QString()},
        {s("base64"), file ? file->data64() : QString()},
        {s("scope"), formNumber(params.scope())},
        {s("publish"), formBool(params.published())},
        {s("parent_id"), formNumber(params.parentId())},
        {s("id"), formNumber(params.nodeId())},
        {s("receiver_id"), formNumber(params.receiverId())},
    };
    post(s("addnode"), variables, [completion](const QVariant &answer) {
        // Stays null when the status is not 0, which is how the completion learns of a failure. A
        // node that was added is handed over but not put into _nodes, so findById does not see it
        // yet.
        XNodeVoPtr node;
        if (isOk(answer))
            node = XNodeVoPtr::create(XVoReader::child(answer, s("Node")));
        if (completion)
            callBack([completion, node] { completion(node); });
    });
}

// Looks only through the kept list and sends no request. The ids are compared exactly as doubles,
// so NaN matches nothing; the first match wins, and a null pointer means the node is not in the
// list.
XNodeVoPtr XDmsNode::findById(double nodeId) const
{
    for (const XNodeVoPtr &node : _nodes) {
        if (node && node->id() == nodeId)
            return node;
    }
    return {};
}

void XDmsNode::setMetaValue(double nodeId, const QString &metaName, const QString &value, AnswerCallback completion)
{
    // The answer goes to the completion as the transport mapped it.
    post(s("setnodemeta"),
         {{s("Node_id"), formNumber(nodeId)}, {s("meta_name"), metaName}, {s("meta_value"), value}},
         std::move(completion));
}

void XDmsNode::getMetaValue(double nodeId, const QString &metaName, TextCallback completion)
{
    post(s("getnodemeta"), {{s("Node_id"), formNumber(nodeId)}, {s("meta_name"), metaName}},
         [completion](const QVariant &answer) {
             QString value;
             if (isOk(answer)) {
                 // The record sits two levels down, in a Nodemeta member inside another Nodemeta,
                 // so both steps are needed to reach meta_value.
                 const QVariant meta = XVoReader::child(XVoReader::child(answer, s("Nodemeta")), s("Nodemeta"));
                 value = XVoReader::text(meta, s("meta_value"));
             }
             // Called directly, not over the bus. A failed answer gives empty text, which the
             // caller cannot tell from a meta whose value is empty.
             if (completion)
                 completion(value);
         });
}

void XDmsNode::getTimelines(int row, double lastId, bool look, TimelinesCallback completion)
{
    post(s("gettimelines"),
         {{s("row"), formNumber(row)}, {s("id"), formNumber(lastId)}, {s("look"), formBool(look)}},
         [this, completion](const QVariant &answer) {
             // On failure the unread count keeps its earlier value and the completion gets no
             // list.
             if (!isOk(answer)) {
                 if (completion)
                     completion(std::nullopt);
                 return;
             }
             // The unread count feeds a badge: a count the service left out reads as none.
             const double count = XVoReader::number(answer, s("newTimeline"));
             // Set before the completion runs, so newTimeline() already gives the new count there.
             // The timelines themselves are not kept.
             _newTimeline = std::isfinite(count) ? count : 0;
             const QList<XTimelineVoPtr> timelines = XArrayUtils::objectArrayToArray<XTimelineVo>(answer, s("Timelines"));
             if (completion)
                 completion(timelines);
         });
}

void XDmsNode::delTimeline(double timelineId, DoneCallback completion)
{
    // An empty completion is fine here, since callBack drops it; the status is ignored, as in del.
    post(s("deltimeline"), {{s("id"), formNumber(timelineId)}}, [completion](const QVariant &) { callBack(completion); });
}

void XDmsNode::like(double nodeId, LikesCallback completion)
{
    post(s("like"), {{s("node_id"), formNumber(nodeId)}}, [completion](const QVariant &answer) {
        // The request has been sent by now, so without a completion the like still goes out and
        // only the reading of the answer is skipped.
        if (!completion)
            return;
        if (isOk(answer))
            completion(XArrayUtils::objectArrayToArray<XLikeVo>(answer, s("Likes")));
        else
            completion(std::nullopt);
    });
}

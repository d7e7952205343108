#include "orvane/dms/core/vo/XVoTree.h"

#include "orvane/commun/helpers/XArrayUtils.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XLikeVo.h"
#include "orvane/dms/core/vo/XNodeMetaVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/XVoReader.h"

namespace {

using namespace XVoReader;

struct Task
{
    XNodeVo *node = nullptr;
    XContextVo *context = nullptr;
    const QVariant *item = nullptr; // inside the entry handed to build(), which outlives the run
};

// Records waiting to be let go of, and whether a call further up the stack is already doing so.
struct Graveyard
{
    QList<XNodeVoPtr> nodes;
    QList<QList<XNodeVoPtr>> lists;
    QList<XContextVoPtr> contexts;
    bool draining = false;
};

Graveyard &graveyard()
{
    static thread_local Graveyard g;
    return g;
}

} // namespace

class XVoTreeBuilder
{
public:
    void run()
    {
        while (!_tasks.isEmpty()) {
            const Task task = _tasks.takeLast();
            if (task.node)
                readNode(*task.node, *task.item);
            else
                readContext(*task.context, *task.item);
        }
    }

    void add(XNodeVo *node, const QVariant &item) { _tasks.append(Task {node, nullptr, &item}); }
    void add(XContextVo *context, const QVariant &item) { _tasks.append(Task {nullptr, context, &item}); }

private:
    // A node that exists even when its entry is empty or absent (then with its defaults).
    XNodeVoPtr node(const QVariant &item)
    {
        XNodeVoPtr record = XNodeVoPtr::create();
        if (isPresent(item))
            add(record.data(), item);
        return record;
    }

    XContextVoPtr context(const QVariant &item)
    {
        XContextVoPtr record = XContextVoPtr::create();
        if (isPresent(item))
            add(record.data(), item);
        return record;
    }

    // XArrayUtils::objectArrayToArray for nodes: every entry of a list, one present entry, or none.
    QList<XNodeVoPtr> nodes(const QVariant &item, const QString &name)
    {
        QList<XNodeVoPtr> result;
        const QVariant &value = member(item, name);
        if (value.typeId() == QMetaType::QVariantList) {
            const QVariantList &entries = *static_cast<const QVariantList *>(value.constData());
            result.reserve(entries.size());
            for (const QVariant &entry : entries)
                result.append(node(entry));
        } else if (isPresent(value)) {
            result.append(node(value));
        }
        return result;
    }

    void readNode(XNodeVo &n, const QVariant &item)
    {
        n._id = number(item, QStringLiteral("id"));
        n._created = text(item, QStringLiteral("created"));
        n._context = context(member(item, QStringLiteral("context")));
        n._title = text(item, QStringLiteral("title"));
        n._content = text(item, QStringLiteral("content"));
        const QVariant &user = member(item, QStringLiteral("user"));
        if (isPresent(user))
            n._nicename = text(user, QStringLiteral("nicename"));
        n._user = XUserVoPtr::create(user);
        n._contextId = number(item, QStringLiteral("context_id"));
        n._category = text(item, QStringLiteral("category"));
        n._metas = XArrayUtils::objectArrayToArray<XNodeMetaVo>(item, QStringLiteral("postmeta"));
        n._thumb = XHttpDms::getMediaFileUrl(text(item, QStringLiteral("thumb")));
        n._comments = nodes(item, QStringLiteral("comments"));
        n._user_id = number(item, QStringLiteral("user_id"));
        const QVariant &likes = member(item, QStringLiteral("likes"));
        if (isPresent(likes))
            n._like = XArrayUtils::objectArrayToArrayNoProperty<XLikeVo>(likes);
        n._parent_id = number(item, QStringLiteral("parent_id"));
        n._parent = node(member(item, QStringLiteral("parent")));
        n._receiver_id = number(item, QStringLiteral("receiver_id"));
        n._receiver = XUserVoPtr::create(member(item, QStringLiteral("receiver")));
    }

    void readContext(XContextVo &c, const QVariant &item)
    {
        c._id = number(item, QStringLiteral("id"));
        c._title = text(item, QStringLiteral("title"));
        c._alias = text(item, QStringLiteral("alias"));
        c._nodes = nodes(item, QStringLiteral("nodes"));
    }

    QList<Task> _tasks;
};

void XVoTree::build(XNodeVo *node, const QVariant &item)
{
    if (!isPresent(item))
        return;
    XVoTreeBuilder builder;
    builder.add(node, item);
    builder.run();
}

void XVoTree::build(XContextVo *context, const QVariant &item)
{
    if (!isPresent(item))
        return;
    XVoTreeBuilder builder;
    builder.add(context, item);
    builder.run();
}

void XVoTree::release(XNodeVoPtr &&node, QList<XNodeVoPtr> &&nodes, XContextVoPtr &&context)
{
    Graveyard &g = graveyard();
    if (node)
        g.nodes.append(std::move(node));
    if (!nodes.isEmpty())
        g.lists.append(std::move(nodes));
    if (context)
        g.contexts.append(std::move(context));
    if (g.draining)
        return;
    g.draining = true;
    // Dropping a reference may end a record, whose destructor only files what it held here.
    while (!g.nodes.isEmpty() || !g.lists.isEmpty() || !g.contexts.isEmpty()) {
        if (!g.nodes.isEmpty()) {
            XNodeVoPtr last = g.nodes.takeLast();
            last.reset();
        } else if (!g.lists.isEmpty()) {
            QList<XNodeVoPtr> last = g.lists.takeLast();
            last.clear();
        } else {
            XContextVoPtr last = g.contexts.takeLast();
            last.reset();
        }
    }
    g.draining = false;
}

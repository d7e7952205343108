/*
 * Fills nodes and contexts from nested QVariant entries, and takes them apart again, with loops
 * where recursion would follow the nesting. build() queues the root record; run() then pops one
 * task at a time, and reading a record creates its nested records empty and queues their entries
 * in turn. release() collects the references a record gives up in per-thread lists, which the
 * outermost call empties until nothing is left.
 */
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

// Exactly one of node and context is set, and run() picks the reader by it. Both are bare
// pointers: the record that nests the target, or the caller of build() for the root, keeps it
// alive.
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

// Never destroyed: records held by other statics (the kernel's service client) are released
// during exit, after a static Graveyard would already be gone.
Graveyard &graveyard()
{
    // One instance per thread, so the lists and the flag need no lock.
    static thread_local Graveyard *g = new Graveyard;
    return *g;
}

} // namespace

class XVoTreeBuilder
{
public:
    void run()
    {
        while (!_tasks.isEmpty()) {
            // Taken out by value before reading, since readNode() and readContext() append to
            // _tasks and may move its storage.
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
        // An absent entry queues nothing, so its record is never read and gets no parent of its
        // own here; this is what ends the chain of parents.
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
    QList<XNodeVoPtr> nodes(const QVariant &value)
    {
        QList<XNodeVoPtr> result;
        // An absent entry in a list still takes its place: three entries, the second absent, give
        // three records.
        if (value.typeId() == QMetaType::QVariantList) {
            // Bound by reference to the list inside the variant, because the tasks keep the
            // addresses of its entries after this returns.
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
        // The enumerators follow the order of the names below, as each one indexes f; Scope must
        // stay last because it sizes the array.
        enum { Id, Created, Context, Title, Content, User, ContextId, Category, Postmeta, Thumb, Comments, UserId,
               Likes, ParentId, Parent, ReceiverId, Receiver, Scope };
        static const Fields fields {u"id", u"created", u"context", u"title", u"content", u"user", u"context_id",
                                    u"category", u"postmeta", u"thumb", u"comments", u"user_id", u"likes",
                                    u"parent_id", u"parent", u"receiver_id", u"receiver", u"scope"};
        const QVariant *f[Scope + 1];
        fields.find(item, f);

        n._id = number(*f[Id]);
        n._created = text(*f[Created]);
        n._context = context(*f[Context]);
        n._title = text(*f[Title]);
        n._content = text(*f[Content]);
        const QVariant &user = *f[User];
        if (isPresent(user))
            n._nicename = text(user, QStringLiteral("nicename"));
        n._user = XUserVoPtr::create(user);
        n._contextId = number(*f[ContextId]);
        n._category = text(*f[Category]);
        n._metas = XArrayUtils::childToArray<XNodeMetaVo>(*f[Postmeta]);
        n._thumb = XHttpDms::getMediaFileUrl(text(*f[Thumb]));
        n._comments = nodes(*f[Comments]);
        n._user_id = number(*f[UserId]);
        if (isPresent(*f[Likes]))
            n._like = XArrayUtils::objectArrayToArrayNoProperty<XLikeVo>(*f[Likes]);
        n._parent_id = number(*f[ParentId]);
        n._parent = node(*f[Parent]);
        n._receiver_id = number(*f[ReceiverId]);
        n._receiver = XUserVoPtr::create(*f[Receiver]);
        n._scope = number(*f[Scope]);
    }

    void readContext(XContextVo &c, const QVariant &item)
    {
        enum { Id, Title, Alias, Nodes };
        static const Fields fields {u"id", u"title", u"alias", u"nodes"};
        const QVariant *f[Nodes + 1];
        fields.find(item, f);

        c._id = number(*f[Id]);
        c._title = text(*f[Title]);
        c._alias = text(*f[Alias]);
        c._nodes = nodes(*f[Nodes]);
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
    // A nested call, made from a destructor while the loop below runs, only files its references
    // and leaves them to that loop. In a chain where A lets go of B and B holds C, dropping B
    // files C and returns, and the next round drops C, so the stack does not grow with the chain.
    if (g.draining)
        return;
    g.draining = true;
    // Dropping a reference may end a record, whose destructor only files what it held here.
    while (!g.nodes.isEmpty() || !g.lists.isEmpty() || !g.contexts.isEmpty()) {
        if (!g.nodes.isEmpty()) {
            // Taken out of the list before it is dropped, since the destructor may append to that
            // same list.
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

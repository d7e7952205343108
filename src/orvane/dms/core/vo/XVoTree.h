#pragma once

#include "orvane/dms/core/vo/XVoFwd.h"

#include <QVariant>

// Nodes nest without bound: a node holds its parent, its comments and its context, whose nodes are
// nodes again. An answer may nest them deeper than the call stack goes, so nodes and contexts are
// built from a work list and released through one, never by recursion.
class XVoTree
{
public:
    XVoTree() = delete;

    // Fill a record under construction, and every node nested in it, from its entry.
    static void build(XNodeVo *node, const QVariant &item);
    static void build(XContextVo *context, const QVariant &item);

    // Let go of what a dying record held; the records that this frees are taken apart in a loop
    // by the outermost call instead of inside each other's destructors.
    static void release(XNodeVoPtr &&node, QList<XNodeVoPtr> &&nodes, XContextVoPtr &&context);
};

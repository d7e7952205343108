#pragma once

#include "orvane/dms/core/vo/XVoFwd.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <limits>

// A node, the service's one kind of content: a recipe, a news item, a comment, a private message
// or a report, told apart by its context's alias.
class XNodeVo
{
public:
    // From a node entry. `context`, `user`, `receiver` and `parent` always exist on a node built
    // from an entry, holding their defaults when the entry lacks them; the parent built that way
    // has no parent of its own, so the chain stops one level below the last one sent.
    explicit XNodeVo(const QVariant &item = {});
    XNodeVo(const XNodeVo &other) = default;
    XNodeVo &operator=(const XNodeVo &other) = default;
    ~XNodeVo();

    double id() const { return _id; }
    void setId(double id) { _id = id; }
    const QString &title() const { return _title; }
    void setTitle(const QString &title) { _title = title; }
    const XContextVoPtr &context() const { return _context; }
    // The author's display name.
    const QString &nicename() const { return _nicename; }
    // The name shown for the author: the author record's, else the one the node carries.
    QString authorName() const;
    const QString &content() const { return _content; }
    double contextId() const { return _contextId; }
    const QString &category() const { return _category; }
    void setCategory(const QString &category) { _category = category; }
    // The picture's media-file URL, empty when the node has none.
    const QString &thumb() const { return _thumb; }
    // The author.
    double user_id() const { return _user_id; }
    void setUser_id(double id) { _user_id = id; }
    // The node a comment answers, or the node or member a report is about.
    double parent_id() const { return _parent_id; }
    void setParent_id(double id) { _parent_id = id; }
    // The addressee of a private message.
    double receiver_id() const { return _receiver_id; }
    void setReceiver_id(double id) { _receiver_id = id; }
    const XNodeVoPtr &parent() const { return _parent; }
    void setParent(const XNodeVoPtr &parent) { _parent = parent; }
    // Who may see the post as the service stores it: 0 editorial, 1 public, 2 friends; not a
    // number when the answer does not say.
    double scope() const { return _scope; }
    const QString &created() const { return _created; }
    void setCreated(const QString &created) { _created = created; }
    const XUserVoPtr &user() const { return _user; }
    void setUser(const XUserVoPtr &user) { _user = user; }
    const XUserVoPtr &receiver() const { return _receiver; }
    void setReceiver(const XUserVoPtr &receiver) { _receiver = receiver; }
    const QList<XNodeVoPtr> &comments() const { return _comments; }
    void setComments(const QList<XNodeVoPtr> &comments) { _comments = comments; }
    const QList<XNodeMetaVoPtr> &metas() const { return _metas; }
    const QList<XLikeVoPtr> &like() const { return _like; }
    void setLike(const QList<XLikeVoPtr> &like) { _like = like; }
    // Whether the member with this id likes the node (false for no member, id < 0).
    bool likedBy(double userId) const;

    // The first meta whose name is exactly `name`, or no record.
    XNodeMetaVoPtr findMetaByName(const QString &name) const;

private:
    friend class XVoTreeBuilder;

    double _id = -1;
    QString _title;
    XContextVoPtr _context;
    QString _nicename;
    QString _content;
    double _contextId = 0;
    QString _category;
    QString _thumb;
    double _user_id = -1;
    double _parent_id = -1;
    double _receiver_id = -1;
    XNodeVoPtr _parent;
    double _scope = std::numeric_limits<double>::quiet_NaN();
    QString _created;
    XUserVoPtr _user;
    XUserVoPtr _receiver;
    QList<XNodeVoPtr> _comments;
    QList<XNodeMetaVoPtr> _metas;
    QList<XLikeVoPtr> _like;
};

Q_DECLARE_METATYPE(XNodeVoPtr)

#include "views/navigators/NodeView.h"

#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserMetaVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/params/XNodeAddParams.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"
#include "views/FormDraft.h"
#include "views/renderers/ActualityRow.h"
#include "views/renderers/PictureLoader.h"

#include <QDateTime>
#include <QPointer>
#include <QQmlEngine>

namespace {

QString text(const char *key)
{
    return Orvane::localisation()->r(QString::fromUtf8(key));
}

const QString REPORT_TITLE = QStringLiteral("NODE");
const QString DRAFT_TEXT = QStringLiteral("text");

// A comment, by its context's alias or, when the record came without its context, by the id the
// handshake gave the comments' context.
bool isComment(const XNodeVo &node)
{
    if (node.context() && !node.context()->alias().isEmpty())
        return node.context()->alias() == XDms::CONTEXT_COMMENTS;
    const QList<double> ids = XNodeGetParams(XDms::CONTEXT_COMMENTS).contextIds();
    return !ids.isEmpty() && node.contextId() == ids.first();
}

} // namespace

NodeView::NodeView(QQuickItem *parent) : BaseView(parent), _collection(new NodeListModel(this))
{
    _reporting = text("reporting");
    // Neither of these calls the screen back: without them the send button would stay off.
    XEventDispatcher *bus = Orvane::eventDispatcher();
    bus->addEventListener(XDms::ON_FAULT, XListener(this, &NodeView::onFault));
    bus->addEventListener(XDms::ON_USER_LOGGOUT, XListener(this, &NodeView::onLoggedOut));
    _draft = new FormDraft(this);
    connect(_draft, &FormDraft::resumed, this,
            [this](const QVariantMap &fields) { setTextComment(fields.value(DRAFT_TEXT).toString()); });
    connect(this, &NodeView::textCommentChanged, _draft,
            [this] { _draft->update({{DRAFT_TEXT, _textComment}}); });
}

NodeView::~NodeView()
{
    XEventDispatcher *bus = Orvane::eventDispatcher();
    bus->removeEventListener(XDms::ON_FAULT, XListener(this, &NodeView::onFault));
    bus->removeEventListener(XDms::ON_USER_LOGGOUT, XListener(this, &NodeView::onLoggedOut));
}

void NodeView::componentComplete()
{
    BaseView::componentComplete();
    PictureLoader::installProvider(qmlEngine(this));
}

void NodeView::listCreated()
{
    open(viewData().value<XNodeVoPtr>());
}

void NodeView::open(const XNodeVoPtr &record)
{
    if (_opened || !record)
        return;
    _opened = true;
    _node = record;
    _focusId = -1;
    // A like about a comment opens the post it is under, on that comment. A comment whose post
    // did not come with it (no longer visible) is shown on its own.
    if (isComment(*record) && record->parent() && record->parent()->id() >= 0 &&
        record->parent()->id() == record->parent_id()) {
        _node = record->parent();
        _focusId = record->id();
    }

    _avatarUrl.clear();
    if (const XUserVoPtr &author = _node->user())
        _avatarUrl = author->avatar();
    _photoUrl = _node->thumb();
    // Comments go under the post shown: so does the draft of one.
    _draft->open(FormDraft::comment(_node->id()), {{DRAFT_TEXT, _textComment}});
    emit nodeChanged();
    emit canSendChanged();
    loadPictures();
    refreshList();
}

void NodeView::loadPictures()
{
    QPointer<NodeView> self(this);
    if (!_avatarUrl.isEmpty()) {
        const QString url = _avatarUrl;
        PictureLoader::instance()->load(url, this, [self, url](bool loaded) {
            if (self && loaded && self->_avatarUrl == url) {
                self->_avatarSource = PictureLoader::sourceFor(url, true);
                emit self->avatarChanged();
            }
        });
    }
    if (!_photoUrl.isEmpty()) {
        const QString url = _photoUrl;
        PictureLoader::instance()->load(url, this, [self, url](bool loaded) {
            if (self && loaded && self->_photoUrl == url) {
                self->_photoSource = PictureLoader::sourceFor(url);
                emit self->photoChanged();
            }
        });
    }
}

void NodeView::refreshList()
{
    XDms *dms = Orvane::dms();
    if (!dms || !_node)
        return;
    XNodeGetParams params(XDms::CONTEXT_COMMENTS);
    params.setParentId(_node->id());
    setLoading(true);
    QPointer<NodeView> self(this);
    const XNodeVoPtr asked = _node;
    // `query`, not `get`: after a refusal `get` hands over the kept list of whatever query came
    // before (the feed's posts), which must not turn into comments here.
    dms->node()->query(params, [self, asked](const std::optional<QList<XNodeVoPtr>> &comments) {
        if (!self || self->_node != asked)
            return;
        self->setLoading(false);
        if (!comments) {
            self->setError(text("node_comments_failed"));
            return;
        }
        self->onComments(*comments);
    });
}

void NodeView::onComments(const QList<XNodeVoPtr> &comments)
{
    QList<XNodeVoPtr> rows = comments;
    // A comment stored while the list was on its way stays at the top, once.
    for (auto it = _sent.crbegin(); it != _sent.crend(); ++it) {
        const double id = (*it)->id();
        const bool listed = std::any_of(rows.cbegin(), rows.cend(),
                                        [id](const XNodeVoPtr &row) { return row && row->id() == id; });
        if (!listed)
            rows.prepend(*it);
    }
    _sent.clear();
    _collection->replace(rows);
    _loaded = true;
    emit loadingChanged();
    if (_focusId >= 0) {
        for (int row = 0; row < _collection->count(); ++row) {
            if (_collection->at(row)->id() == _focusId) {
                emit showComment(row);
                break;
            }
        }
    }
}

void NodeView::doOnClickComment()
{
    XDms *dms = Orvane::dms();
    // One comment at a time: a second tap while the first is on its way sends nothing.
    if (!dms || !_node || _sending || _textComment.trimmed().isEmpty())
        return;
    const QString sent = _textComment;
    setError({});
    setSending(true);
    QPointer<NodeView> self(this);
    const XNodeVoPtr parent = _node;
    dms->node()->add(XNodeAddParams(XDms::CONTEXT_COMMENTS).setContent(sent).setParentId(parent->id()),
                     [self, parent, sent](const XNodeVoPtr &comment) {
                         if (!self || self->_node != parent)
                             return;
                         self->setSending(false);
                         if (!comment) {
                             // Not stored: the text stays in the field to send again.
                             self->setError(text("node_comment_failed"));
                             return;
                         }
                         self->setError({});
                         self->_draft->sent({{DRAFT_TEXT, sent}});
                         self->_collection->insert(0, comment);
                         if (self->_loading)
                             self->_sent.append(comment);
                         // What the member typed since belongs to the next comment.
                         if (self->_textComment == sent)
                             self->setTextComment({});
                     });
}

void NodeView::doOnClickReporting()
{
    XDms *dms = Orvane::dms();
    if (!dms || !_node)
        return;
    setReporting(text("reporting_ok"));
    // Fire and forget: the caption is the only feedback; the service keeps one report per member.
    dms->node()->add(XNodeAddParams(XDms::CONTEXT_REPORTING)
                         .setTitle(REPORT_TITLE)
                         .setContent(_node->content())
                         .setParentId(_node->id()));
}

void NodeView::onFault()
{
    // The navigator shows the connection screen; what was typed stays.
    if (_sending) {
        setSending(false);
        setError(text("node_comment_failed"));
    }
    setLoading(false);
}

void NodeView::onLoggedOut()
{
    if (_sending) {
        setSending(false);
        setError(text("node_signed_out"));
    }
    setLoading(false);
}

QVariant NodeView::nodeValue() const
{
    return QVariant::fromValue(_node);
}

QString NodeView::title() const
{
    return _node ? _node->title() : QString();
}

QString NodeView::content() const
{
    return _node ? _node->content() : QString();
}

QString NodeView::nicename() const
{
    return _node ? _node->authorName() : QString();
}

QString NodeView::created() const
{
    return _node ? ActualityRow::formatDate(_node->created(), QDateTime::currentDateTime()) : QString();
}

int NodeView::likeCount() const
{
    return _node ? int(_node->like().size()) : 0;
}

QString NodeView::likeDescription() const
{
    return text("node_like_count").arg(likeCount());
}

void NodeView::setTextComment(const QString &value)
{
    if (_textComment == value)
        return;
    const bool could = canSend();
    _textComment = value;
    emit textCommentChanged();
    if (could != canSend())
        emit canSendChanged();
}

bool NodeView::canSend() const
{
    return _node && !_sending && !_textComment.trimmed().isEmpty();
}

void NodeView::setSending(bool sending)
{
    if (_sending == sending)
        return;
    _sending = sending;
    emit sendingChanged();
    emit canSendChanged();
}

void NodeView::setLoading(bool loading)
{
    if (_loading == loading)
        return;
    _loading = loading;
    emit loadingChanged();
}

void NodeView::setError(const QString &error)
{
    if (_error == error)
        return;
    _error = error;
    emit errorChanged();
}

void NodeView::setReporting(const QString &caption)
{
    if (_reporting == caption)
        return;
    _reporting = caption;
    emit reportingChanged();
}

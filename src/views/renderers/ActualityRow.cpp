/*
 * Shows one post record and turns taps into service calls, application events or a share dialog.
 * setNode() resets the caption and images, takes the picture addresses and the date from the
 * record, announces the change, then asks PictureLoader for the pictures. The other texts and the
 * counts are read from the shared record on demand. Answers may come after the row is gone or
 * reused, so callbacks hold a QPointer and compare the address or record before touching it.
 */
#include "views/renderers/ActualityRow.h"

#include "appdatas/AppEvents.h"
#include "kelvaro_settings.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XLikeVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserMetaVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/params/XNodeAddParams.h"
#include "platform/Platform.h"
#include "platform/SocialService.h"
#include "views/renderers/PictureLoader.h"

#include <QLocale>
#include <QPointer>
#include <QQmlEngine>

namespace {

QString text(const char *key)
{
    return Orvane::localisation()->r(QString::fromUtf8(key));
}

} // namespace

ActualityRow::ActualityRow(QQuickItem *parent) : QQuickItem(parent)
{
    _reporting = text("reporting");
}

ActualityRow::~ActualityRow() = default;

void ActualityRow::componentComplete()
{
    QQuickItem::componentComplete();
    // Done here and not in the constructor, where a QML object has no engine yet.
    PictureLoader::installProvider(qmlEngine(this));
}

QVariant ActualityRow::nodeValue() const
{
    return QVariant::fromValue(_node);
}

void ActualityRow::setNodeValue(const QVariant &value)
{
    // A variant that holds no post record gives a null pointer, which empties the row.
    setNode(value.value<XNodeVoPtr>());
}

void ActualityRow::setNode(const XNodeVoPtr &node)
{
    // A reused row starts again from nothing, whatever the record it showed before.
    setReporting(text("reporting"));
    setAvatarSource({});
    setPhotoSource({});
    _node = node;
    _avatarUrl.clear();
    _photoUrl.clear();
    if (_node) {
        if (const XUserVoPtr &author = _node->user())
            _avatarUrl = author->avatar();
        _photoUrl = _node->thumb();
    }
    _created = _node ? formatDate(_node->created(), QDateTime::currentDateTime()) : QString();
    // Kept until the next record: signing in to Facebook meanwhile does not bring the button up by
    // itself.
    _shareVisible = canShare();
    // Emitted once the addresses, date and share flag are in place, because bindings read them
    // back during the signal; hasPhoto, for one, depends on _photoUrl.
    emit nodeChanged();
    // The like properties have their own signal; without it the row would go on showing the former
    // post's likes.
    emit likeChanged();
    loadPictures();
}

// The two pictures load independently and may arrive in either order. An empty address asks for
// nothing, and a failed load leaves its source empty.
void ActualityRow::loadPictures()
{
    QPointer<ActualityRow> self(this);
    if (!_avatarUrl.isEmpty()) {
        // The callback needs its own copy of the address, to compare with whatever _avatarUrl
        // holds by then.
        const QString url = _avatarUrl;
        PictureLoader::instance()->load(url, this, [self, url](bool loaded) {
            // The row may show another post by now.
            if (self && loaded && self->_avatarUrl == url)
                self->setAvatarSource(PictureLoader::sourceFor(url, true));
        });
    }
    if (!_photoUrl.isEmpty()) {
        const QString url = _photoUrl;
        PictureLoader::instance()->load(url, this, [self, url](bool loaded) {
            if (self && loaded && self->_photoUrl == url)
                self->setPhotoSource(PictureLoader::sourceFor(url));
        });
    }
}

void ActualityRow::setReporting(const QString &caption)
{
    if (_reporting == caption)
        return;
    _reporting = caption;
    emit reportingChanged();
}

void ActualityRow::setAvatarSource(const QString &source)
{
    if (_avatarSource == source)
        return;
    _avatarSource = source;
    emit avatarChanged();
}

void ActualityRow::setPhotoSource(const QString &source)
{
    if (_photoSource == source)
        return;
    _photoSource = source;
    emit photoChanged();
}

QString ActualityRow::title() const
{
    return _node ? _node->title() : QString();
}

QString ActualityRow::content() const
{
    return _node ? _node->content() : QString();
}

QString ActualityRow::nicename() const
{
    return _node ? _node->authorName() : QString();
}

bool ActualityRow::hasPhoto() const
{
    return !_photoUrl.isEmpty();
}

int ActualityRow::likeCount() const
{
    return _node ? int(_node->like().size()) : 0;
}

bool ActualityRow::liked() const
{
    // The member's id is read at each call, but a binding asks again only on likeChanged.
    return _node && Orvane::dms() && _node->likedBy(Orvane::dms()->user()->id());
}

int ActualityRow::commentCount() const
{
    return _node ? int(_node->comments().size()) : 0;
}

QString ActualityRow::likeLabel() const
{
    return text("mess_love");
}

QString ActualityRow::commentLabel() const
{
    return text("mess_comment");
}

QString ActualityRow::shareLabel() const
{
    return text("mess_share");
}

bool ActualityRow::canShare()
{
    SocialService *social = Platform::social();
    // Tested from left to right, so a platform without a social service gives false before
    // anything is called on it.
    return social && social->isAvailable() && social->supportsFacebook() && social->isAuthenticated();
}

void ActualityRow::like()
{
    XDms *dms = Orvane::dms();
    if (!_node || !dms)
        return;
    QPointer<ActualityRow> self(this);
    // This reference keeps the record alive until the answer, even if the row has moved on to
    // another post.
    const XNodeVoPtr node = _node;
    dms->node()->like(node->id(), [self, node](const std::optional<QList<XLikeVoPtr>> &likes) {
        // A refused or unreadable answer says nothing about the likes: the record keeps its own.
        if (!likes)
            return;
        // The record is shared: whatever list shows it sees the new count.
        node->setLike(*likes);
        // A row showing another post has nothing to announce; the updated likes are read when a
        // row is next given this record.
        if (self && self->_node == node)
            emit self->likeChanged();
    });
}

void ActualityRow::comment()
{
    // Same path as a tap on the post itself: nothing is written here.
    showContent();
}

void ActualityRow::showContent()
{
    if (_node)
        Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_SHOW_NODE, QVariant::fromValue(_node));
}

void ActualityRow::showAuthor()
{
    if (_node && _node->user())
        Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_SHOW_MURE, QVariant::fromValue(_node->user()));
}

void ActualityRow::report()
{
    XDms *dms = Orvane::dms();
    if (!_node || !dms)
        return;
    // The caption belongs to the row and not to the record, so the next setNode(), even with the
    // same post, sets it back.
    setReporting(text("reporting_ok"));
    // Fire and forget: the caption is the only feedback, and each tap sends one more report.
    dms->node()->add(XNodeAddParams(XDms::CONTEXT_REPORTING)
                         .setContent(_node->content())
                         .setTitle(REPORT_TITLE)
                         .setParentId(_node->id()));
}

void ActualityRow::share()
{
    // Checked again at the tap, because shareVisible dates from the last setNode() and the member
    // may have signed out since.
    if (!_node || !canShare())
        return;
    SocialFeedPost post;
    post.name = Orvane::localisation()->r(SHARE_NAME_KEY);
    post.caption = _node->title();
    post.message = QString();
    post.description = _node->content();
    // The link is the same for every post; the caption, description and picture are what tell them
    // apart.
    post.link = QUrl(QString::fromUtf8(KelvaroSettings::shareUrl));
    post.picture = QUrl(_node->thumb());
    // However the dialog ends, nothing follows.
    Platform::social()->showFeedDialog(post);
}

// Chooses the wording by age, from the shortest span up, so each test can rely on the ones before
// it. Divisions round down: 3599 s reads as 59 minutes, 3600 s as 1 hour.
QString ActualityRow::formatDate(const QString &created, const QDateTime &now)
{
    QDateTime when = QDateTime::fromString(created, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid())
        when = QDateTime::fromString(created, Qt::ISODate);
    // Text in neither format is shown as it came.
    if (!when.isValid())
        return created;
    const qint64 seconds = when.secsTo(now);
    const QLocale french(QLocale::French, QLocale::France);
    // A date later than `now`, as when the device's clock runs slow, has no age to tell and is
    // written in full.
    if (seconds < 0)
        return french.toString(when, QStringLiteral("d MMMM yyyy"));
    const XLocalisationService *texts = Orvane::localisation();
    if (seconds < 60)
        return texts->r(QStringLiteral("date_now"));
    if (seconds < 3600)
        return texts->r(QStringLiteral("date_minutes")).arg(seconds / 60);
    if (seconds < 24 * 3600)
        return texts->r(QStringLiteral("date_hours")).arg(seconds / 3600);
    if (seconds < 7 * 24 * 3600) {
        // 172799 s, one second short of two days, still gives 1 and the singular text; 172800 s
        // gives 2. From 604800 s on, the full date is used.
        const qint64 days = seconds / (24 * 3600);
        return days == 1 ? texts->r(QStringLiteral("date_one_day")) : texts->r(QStringLiteral("date_days")).arg(days);
    }
    return french.toString(when, QStringLiteral("d MMMM yyyy"));
}

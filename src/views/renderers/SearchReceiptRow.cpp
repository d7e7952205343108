/*
 * Fills a reusable list row from one recipe record and fetches its photo through the shared
 * picture cache. A new record empties the photo, sets the excerpt and the photo's address, tells
 * the bindings, then asks PictureLoader for the picture, which answers through a callback. The
 * address kept in _photoUrl ties that answer to the record it was asked for. Title and author are
 * read from the record on demand and are empty without one.
 */
#include "views/renderers/SearchReceiptRow.h"

#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/renderers/PictureLoader.h"

#include <QPointer>
#include <QQmlEngine>

SearchReceiptRow::SearchReceiptRow(QQuickItem *parent) : QQuickItem(parent) { }

SearchReceiptRow::~SearchReceiptRow() = default;

void SearchReceiptRow::componentComplete()
{
    QQuickItem::componentComplete();
    PictureLoader::installProvider(qmlEngine(this));
}

QVariant SearchReceiptRow::nodeValue() const
{
    return QVariant::fromValue(_node);
}

void SearchReceiptRow::setNodeValue(const QVariant &value)
{
    // A variant of another type gives a null pointer, which empties the row instead of leaving the
    // old record in it.
    setNode(value.value<XNodeVoPtr>());
}

void SearchReceiptRow::setNode(const XNodeVoPtr &node)
{
    // The previous record's photo never shows under this one.
    setPhotoSource({});
    _node = node;
    _photoUrl = _node ? _node->thumb() : QString();
    _excerpt = _node ? excerptOf(_node->content()) : QString();
    // Sent before the load, so hasPhoto can already be true while photoSource is still empty.
    emit nodeChanged();
    if (_photoUrl.isEmpty())
        return;
    // Turns null if the row is destroyed before the loader answers.
    QPointer<SearchReceiptRow> self(this);
    const QString url = _photoUrl;
    PictureLoader::instance()->load(url, this, [self, url](bool loaded) {
        // The row may show another recipe by now.
        if (self && loaded && self->_photoUrl == url)
            self->setPhotoSource(PictureLoader::sourceFor(url));
    });
}

QString SearchReceiptRow::excerptOf(const QString &content, int length)
{
    // Only the start is looked at: a recipe's text may be very long.
    QString line = content.left(length * 2).simplified();
    // With a length of 160, 320 characters are read: a text of 400 that shrinks to 100 still gets
    // the ellipsis, since its end was not looked at.
    if (line.size() <= length && content.size() <= length * 2)
        return line;
    line.truncate(length);
    // Not in the middle of a surrogate pair (an emoji).
    if (!line.isEmpty() && line.back().isHighSurrogate())
        line.chop(1);
    return line.trimmed() + QChar(0x2026);
}

void SearchReceiptRow::setPhotoSource(const QString &source)
{
    if (_photoSource == source)
        return;
    _photoSource = source;
    emit photoChanged();
}

QString SearchReceiptRow::title() const
{
    return _node ? _node->title() : QString();
}

QString SearchReceiptRow::author() const
{
    if (!_node || !_node->user())
        return {};
    const XUserVoPtr &user = _node->user();
    return user->nicename().isEmpty() ? user->username() : user->nicename();
}

QString SearchReceiptRow::accessibleName() const
{
    const QString shown = title().simplified();
    return shown.isEmpty() ? Orvane::localisation()->r(QStringLiteral("search_receipt_untitled")) : shown;
}

QString SearchReceiptRow::accessibleDescription() const
{
    const QString by = author();
    return by.isEmpty() ? QString() : Orvane::localisation()->r(QStringLiteral("search_receipt_by")).arg(by);
}

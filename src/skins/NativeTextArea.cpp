/*
 * Gathers moves of the area, its parent and its scroller, and the soft keyboard's changes, into
 * updateTextFieldPosition(), which does nothing while there is no skin. Scroller and parent links
 * are kept in separate lists, so replacing one target leaves the other followed. Ancestors above
 * the direct parent are not watched.
 */
#include "skins/NativeTextArea.h"

#include "skins/ScrollingNativeTextInputSkin.h"

#include <QGuiApplication>
#include <QInputMethod>

NativeTextArea::NativeTextArea(QQuickItem *parent) : QQuickItem(parent)
{
    // The soft keyboard coming or going moves the screen under the field.
    connect(QGuiApplication::inputMethod(), &QInputMethod::visibleChanged, this,
            &NativeTextArea::updateTextFieldPosition);
}

NativeTextArea::~NativeTextArea() = default;

void NativeTextArea::setParentScroller(QQuickItem *scroller)
{
    if (_parentScroller == scroller)
        return;
    followScroller(scroller);
    emit parentScrollerChanged();
}

void NativeTextArea::followScroller(QQuickItem *scroller)
{
    // The destroyed link must go too: left in place, the old scroller's end would clear the new
    // one.
    for (const QMetaObject::Connection &link : std::as_const(_scrollerLinks))
        disconnect(link);
    _scrollerLinks.clear();
    _parentScroller = scroller;
    if (!scroller)
        return;
    // By name: the Flickable's class is not public API. A scroller without these signals is
    // simply not followed.
    const QMetaObject *type = scroller->metaObject();
    if (type->indexOfSignal("contentXChanged()") >= 0)
        _scrollerLinks << connect(scroller, SIGNAL(contentXChanged()), this, SLOT(onFollowedMoved()));
    if (type->indexOfSignal("contentYChanged()") >= 0)
        _scrollerLinks << connect(scroller, SIGNAL(contentYChanged()), this, SLOT(onFollowedMoved()));
    // A scroller that goes away is forgotten, as if set to none.
    _scrollerLinks << connect(scroller, &QObject::destroyed, this, [this] {
        // The dying scroller takes its connections with it, so dropping the handles is enough.
        _scrollerLinks.clear();
        _parentScroller = nullptr;
        emit parentScrollerChanged();
    });
}

void NativeTextArea::followParent(QQuickItem *owner)
{
    for (const QMetaObject::Connection &link : std::as_const(_parentLinks))
        disconnect(link);
    _parentLinks.clear();
    if (!owner)
        return;
    _parentLinks << connect(owner, &QQuickItem::xChanged, this, &NativeTextArea::onFollowedMoved);
    _parentLinks << connect(owner, &QQuickItem::yChanged, this, &NativeTextArea::onFollowedMoved);
}

void NativeTextArea::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // The item is null when the area leaves its parent; followParent() then only drops the old
    // links.
    if (change == ItemParentHasChanged)
        followParent(value.item);
}

void NativeTextArea::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only a move counts: growing from 100 to 120 high in the same place asks for no layout here.
    if (newGeometry.topLeft() != oldGeometry.topLeft())
        updateTextFieldPosition();
}

void NativeTextArea::onFollowedMoved()
{
    updateTextFieldPosition();
}

void NativeTextArea::setSkin(ScrollingNativeTextInputSkin *skin)
{
    if (_skin == skin)
        return;
    // The new skin is not laid out here; the next move or a direct call to
    // updateTextFieldPosition() does that.
    _skin = skin;
    emit skinChanged();
}

void NativeTextArea::updateTextFieldPosition()
{
    // The QPointer turns null if the skin is destroyed first, so late moves are ignored.
    if (_skin)
        _skin->layout();
}

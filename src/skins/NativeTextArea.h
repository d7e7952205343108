#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "skins/ScrollingNativeTextInputSkin.h"

// A multi-line text entry that keeps its native text field where the area is drawn while the
// screen scrolls or the soft keyboard comes and goes. It follows the scroller given as
// `parentScroller` (its contentX / contentY), its own parent's moves and the soft keyboard,
// and on each of these asks its skin to lay the text field out again.
//
// The scroller and the parent are watched, not owned: a scroller that goes away is forgotten,
// and setting another one (or none) stops following the previous one.
class NativeTextArea : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(NativeTextAreaBase)
    // The Flickable that scrolls the screen around the area; may be bound, or null.
    Q_PROPERTY(QQuickItem *parentScroller READ parentScroller WRITE setParentScroller NOTIFY parentScrollerChanged)
    // The skin that places the native text field (set by NativeTextArea.qml).
    Q_PROPERTY(ScrollingNativeTextInputSkin *skin READ skin WRITE setSkin NOTIFY skinChanged)

public:
    explicit NativeTextArea(QQuickItem *parent = nullptr);
    ~NativeTextArea() override;

    QQuickItem *parentScroller() const { return _parentScroller; }
    void setParentScroller(QQuickItem *scroller);
    ScrollingNativeTextInputSkin *skin() const { return _skin; }
    void setSkin(ScrollingNativeTextInputSkin *skin);

    // Lays the native text field out again at the area's current place on the screen.
    Q_INVOKABLE void updateTextFieldPosition();

signals:
    void parentScrollerChanged();
    void skinChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private slots:
    void onFollowedMoved();

private:
    void followScroller(QQuickItem *scroller);
    void followParent(QQuickItem *owner);

    QPointer<QQuickItem> _parentScroller;
    QPointer<ScrollingNativeTextInputSkin> _skin;
    QList<QMetaObject::Connection> _scrollerLinks;
    QList<QMetaObject::Connection> _parentLinks;
};

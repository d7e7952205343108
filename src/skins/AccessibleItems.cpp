#include "skins/AccessibleItems.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace {

class AccessibleItem : public QAccessibleQuickItem, public QAccessibleEditableTextInterface
{
public:
    explicit AccessibleItem(QQuickItem *item) : QAccessibleQuickItem(item) { }

    // A field can be typed into by a screen reader or a dictation tool. The edits go through the
    // field's own insert and remove, as keys would, so textEdited handlers see them too.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::EditableTextInterface && editable())
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleQuickItem::interface_cast(type);
    }

    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, {}); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        QQuickItem *field = item();
        const int length = int(field->property("text").toString().size());
        const int start = qBound(0, startOffset, length);
        const int end = qBound(start, endOffset, length);
        if (end > start)
            QMetaObject::invokeMethod(field, "remove", Q_ARG(int, start), Q_ARG(int, end));
        if (!text.isEmpty())
            QMetaObject::invokeMethod(field, "insert", Q_ARG(int, start), Q_ARG(QString, text));
    }

    // What is drawn: the item's rectangle mapped through every scale above it (Root's stage).
    QRect rect() const override
    {
        const QRect unscaled = QAccessibleQuickItem::rect();
        QQuickItem *quickItem = item();
        QQuickWindow *window = quickItem->window();
        if (unscaled.isNull() || !window)
            return unscaled; // hidden: Qt's rules stand
        QSizeF size(quickItem->width(), quickItem->height());
        if (size.isEmpty())
            size = unscaled.size(); // Qt's fallback for items without a size of their own
        const QRectF scene = quickItem->mapRectToScene(QRectF(QPointF(0, 0), size));
        const QPointF topLeft = window->mapToGlobal(scene.topLeft());
        return QRectF(topLeft, scene.size()).toRect();
    }

    // A password field reads out as what it shows, its bullets: Qt would hand the password over.
    bool secret() const { return QAccessibleQuickItem::state().passwordEdit; }
    QString shown() const
    {
        const QString display = item()->property("displayText").toString();
        return display.isEmpty() ? QString(item()->property("text").toString().size(), QChar(0x2022)) : display;
    }
    QString text(int startOffset, int endOffset) const override
    {
        if (!secret())
            return QAccessibleQuickItem::text(startOffset, endOffset);
        return shown().mid(startOffset, endOffset < 0 ? -1 : endOffset - startOffset);
    }
    QString masked(int *startOffset, int *endOffset) const
    {
        const QString all = shown();
        *startOffset = 0;
        *endOffset = int(all.size());
        return all;
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                             int *endOffset) const override
    {
        return secret() ? masked(startOffset, endOffset)
                        : QAccessibleQuickItem::textBeforeOffset(offset, boundary, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                            int *endOffset) const override
    {
        return secret() ? masked(startOffset, endOffset)
                        : QAccessibleQuickItem::textAfterOffset(offset, boundary, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                         int *endOffset) const override
    {
        return secret() ? masked(startOffset, endOffset)
                        : QAccessibleQuickItem::textAtOffset(offset, boundary, startOffset, endOffset);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value && secret())
            return shown();
        QString value = QAccessibleQuickItem::text(type);
        // Qt keeps a password field nameless lest its name be the password; ours is the field's
        // caption, which the field gives apart as accessibleName.
        if (type == QAccessible::Name && value.isEmpty() && QAccessibleQuickItem::state().passwordEdit)
            value = item()->property("accessibleName").toString();
        return value;
    }

    bool editable() const
    {
        const QMetaObject *meta = item()->metaObject();
        return role() == QAccessible::EditableText && item()->isEnabled() && !item()->property("readOnly").toBool() &&
            meta->indexOfMethod("insert(int,QString)") >= 0 && meta->indexOfMethod("remove(int,int)") >= 0;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        if (!item()->isEnabled())
            state.disabled = true;
        return state;
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // Asked for each class of the object's hierarchy, most derived first: answering at the
    // first keeps us ahead of Qt's factory, which answers at "QQuickItem".
    if (!object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new AccessibleItem(item);
}

} // namespace

void AccessibleItems::install()
{
    QAccessible::removeFactory(factory);
    QAccessible::installFactory(factory);
}

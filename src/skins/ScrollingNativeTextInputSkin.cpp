/*
 * Places a text display and a prompt inside a skin's paddings and records where the text ended up
 * in the scene. Style, part and size changes all lead to scheduleLayout, which gathers them into
 * one layout on a later turn of the event loop; componentComplete makes the first one at once.
 * layout measures the parts, hands the numbers to compute, which depends on its arguments alone,
 * and applies the two rectangles it returns. A new property that affects the placement has to
 * reach scheduleLayout, directly or through stylesChanged.
 */
#include "skins/ScrollingNativeTextInputSkin.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cmath>

// Adding 0.5 before the floor sends halves upwards for negative values too: 5 gives 3, and -5
// gives -2.
qreal ScrollingNativeTextInputSkin::halfRounded(qreal value)
{
    return std::floor(0.5 * value + 0.5);
}

// The text keeps the full inner height and is only shifted by its margin, while the prompt gets
// its preferred height. With height 40, paddings of 4 above and below, font size 16 and both
// preferred heights 20, the inside is 32 and the margin 6: the text starts at 6 + 4 - 8 = 2, the
// prompt at 10.
ScrollingNativeTextInputSkin::Layout ScrollingNativeTextInputSkin::compute(qreal width, qreal height,
                                                                           const Styles &styles,
                                                                           qreal textPreferredHeight,
                                                                           qreal promptPreferredHeight)
{
    // Paddings larger than the skin give an empty inside, not a negative size.
    const qreal innerWidth = std::max<qreal>(0, width - styles.paddingLeft - styles.paddingRight);
    const qreal innerHeight = std::max<qreal>(0, height - styles.paddingTop - styles.paddingBottom);
    // A NaN or infinite size would carry into the text's position, so it counts as no lift.
    const qreal fontSize = std::isfinite(styles.fontSize) ? styles.fontSize : 0;
    Layout layout;
    // Negative when the text is taller than the inside, which moves it up.
    const qreal textMargin = halfRounded(innerHeight - textPreferredHeight);
    layout.text = QRectF(styles.paddingLeft, textMargin + styles.paddingTop - fontSize / 2, innerWidth, innerHeight);
    const qreal promptMargin = halfRounded(innerHeight - promptPreferredHeight);
    layout.prompt = QRectF(styles.paddingLeft, promptMargin + styles.paddingTop, innerWidth, promptPreferredHeight);
    return layout;
}

ScrollingNativeTextInputSkin::ScrollingNativeTextInputSkin(QQuickItem *parent) : QQuickItem(parent)
{
    connect(this, &ScrollingNativeTextInputSkin::stylesChanged, this, &ScrollingNativeTextInputSkin::scheduleLayout);
}

ScrollingNativeTextInputSkin::~ScrollingNativeTextInputSkin() = default;

// Returns whether the value changed, so that a setter adds its own notice only then; the
// stylesChanged sent here is what queues the layout.
bool ScrollingNativeTextInputSkin::setStyle(qreal &field, qreal value)
{
    if (field == value)
        return false;
    field = value;
    emit stylesChanged();
    return true;
}

void ScrollingNativeTextInputSkin::setPaddingLeft(qreal value)
{
    if (setStyle(_styles.paddingLeft, value))
        emit paddingsChanged();
}

void ScrollingNativeTextInputSkin::setPaddingRight(qreal value)
{
    if (setStyle(_styles.paddingRight, value))
        emit paddingsChanged();
}

void ScrollingNativeTextInputSkin::setPaddingTop(qreal value)
{
    if (setStyle(_styles.paddingTop, value))
        emit paddingsChanged();
}

void ScrollingNativeTextInputSkin::setPaddingBottom(qreal value)
{
    if (setStyle(_styles.paddingBottom, value))
        emit paddingsChanged();
}

void ScrollingNativeTextInputSkin::setFontSize(qreal value)
{
    if (setStyle(_styles.fontSize, value))
        emit fontSizeChanged();
}

void ScrollingNativeTextInputSkin::setMultiline(bool multiline)
{
    if (_multiline == multiline)
        return;
    _multiline = multiline;
    emit multilineChanged();
    // The flag is not a field of Styles and does not pass through setStyle, so the layout is asked
    // for here.
    emit stylesChanged();
}

void ScrollingNativeTextInputSkin::watch(QQuickItem *item)
{
    // A part that grows or shrinks (a font set late, a prompt that wraps) is placed again.
    if (item)
        connect(item, &QQuickItem::implicitHeightChanged, this, &ScrollingNativeTextInputSkin::scheduleLayout);
}

void ScrollingNativeTextInputSkin::setTextItem(QQuickItem *item)
{
    if (_textItem == item)
        return;
    // The old part's height must no longer cause layouts here. The pointer is null once that part
    // has been destroyed.
    if (_textItem)
        disconnect(_textItem, nullptr, this, nullptr);
    _textItem = item;
    watch(item);
    emit partsChanged();
    scheduleLayout();
}

void ScrollingNativeTextInputSkin::setPromptItem(QQuickItem *item)
{
    if (_promptItem == item)
        return;
    if (_promptItem)
        disconnect(_promptItem, nullptr, this, nullptr);
    _promptItem = item;
    watch(item);
    emit partsChanged();
    scheduleLayout();
}

void ScrollingNativeTextInputSkin::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move alone leaves the parts where they are relative to the skin.
    if (newGeometry.size() != oldGeometry.size())
        scheduleLayout();
}

void ScrollingNativeTextInputSkin::componentComplete()
{
    QQuickItem::componentComplete();
    // scheduleLayout ignores requests made before completion; this call makes up for them.
    layout();
}

void ScrollingNativeTextInputSkin::scheduleLayout()
{
    // Several styles are set in a row while QML builds the skin: one layout for all of them.
    if (_layoutQueued || !isComponentComplete())
        return;
    _layoutQueued = true;
    // With `this` as the context, the call is dropped if the skin is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so that a change caused by the layout itself can queue another one.
        _layoutQueued = false;
        layout();
    });
}

bool ScrollingNativeTextInputSkin::typingHere() const
{
    QQuickWindow *shown = window();
    QQuickItem *focus = shown ? shown->activeFocusItem() : nullptr;
    // isAncestorOf does not count the item itself, hence the separate comparison.
    return _textItem && focus && (focus == _textItem || _textItem->isAncestorOf(focus));
}

void ScrollingNativeTextInputSkin::layout()
{
    // A block of several lines would fill the inside at any height: that is its preferred one.
    const qreal textPreferred = _multiline ? std::max<qreal>(0, height() - _styles.paddingTop - _styles.paddingBottom)
                                           : (_textItem ? _textItem->implicitHeight() : 0);
    const qreal promptPreferred = _promptItem ? _promptItem->implicitHeight() : 0;
    const Layout placed = compute(width(), height(), _styles, textPreferred, promptPreferred);
    if (_textItem) {
        _textItem->setPosition(placed.text.topLeft());
        _textItem->setSize(placed.text.size());
    }
    if (_promptItem) {
        _promptItem->setPosition(placed.prompt.topLeft());
        _promptItem->setSize(placed.prompt.size());
    }
    // Read after the part has its new position and size, since the mapping depends on them.
    _textSceneRect = _textItem ? _textItem->mapRectToScene(QRectF(QPointF(), _textItem->size())) : QRectF();
    ++_layoutCount;
    // The soft keyboard and the input method's windows follow the field being typed in.
    if (typingHere())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle |
                                               Qt::ImInputItemClipRectangle);
    // Sent last, so that handlers read the new rectangle and count.
    emit laidOut();
}

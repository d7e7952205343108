#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

// The look of a text input whose text scrolls inside it: a single line that scrolls sideways,
// or, with `multiline`, a block that scrolls up and down. The skin places its text display
// (`textItem`) and its prompt (`promptItem`) inside its paddings; the text display is lifted by
// half the font size, the prompt is not, so the typed text and the prompt line up with the
// caption drawn by the skin's background.
//
// The placement is computed here so that it can be checked without a window;
// ScrollingNativeTextInputSkin.qml gives the display, the prompt and the look.
class ScrollingNativeTextInputSkin : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ScrollingNativeTextInputSkinBase)
    Q_PROPERTY(qreal paddingLeft READ paddingLeft WRITE setPaddingLeft NOTIFY paddingsChanged)
    Q_PROPERTY(qreal paddingRight READ paddingRight WRITE setPaddingRight NOTIFY paddingsChanged)
    Q_PROPERTY(qreal paddingTop READ paddingTop WRITE setPaddingTop NOTIFY paddingsChanged)
    Q_PROPERTY(qreal paddingBottom READ paddingBottom WRITE setPaddingBottom NOTIFY paddingsChanged)
    // The font size of the text display; 0 when not set.
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(bool multiline READ multiline WRITE setMultiline NOTIFY multilineChanged)
    // The native text display and the prompt; either may be missing.
    Q_PROPERTY(QQuickItem *textItem READ textItem WRITE setTextItem NOTIFY partsChanged)
    Q_PROPERTY(QQuickItem *promptItem READ promptItem WRITE setPromptItem NOTIFY partsChanged)
    // Where the text display is on the screen after the last layout (scene coordinates).
    Q_PROPERTY(QRectF textSceneRect READ textSceneRect NOTIFY laidOut)
    // Layouts made so far.
    Q_PROPERTY(int layoutCount READ layoutCount NOTIFY laidOut)

public:
    struct Styles
    {
        qreal paddingLeft = 0;
        qreal paddingRight = 0;
        qreal paddingTop = 0;
        qreal paddingBottom = 0;
        qreal fontSize = 0;
    };
    struct Layout
    {
        QRectF text;
        QRectF prompt;
    };

    // The placement of both parts in a skin of `width` × `height`, given the preferred heights
    // of the text display and of the prompt.
    static Layout compute(qreal width, qreal height, const Styles &styles, qreal textPreferredHeight,
                          qreal promptPreferredHeight);
    // Half of `value`, rounded to the nearest whole number, halves upwards.
    static qreal halfRounded(qreal value);

    explicit ScrollingNativeTextInputSkin(QQuickItem *parent = nullptr);
    ~ScrollingNativeTextInputSkin() override;

    qreal paddingLeft() const { return _styles.paddingLeft; }
    void setPaddingLeft(qreal value);
    qreal paddingRight() const { return _styles.paddingRight; }
    void setPaddingRight(qreal value);
    qreal paddingTop() const { return _styles.paddingTop; }
    void setPaddingTop(qreal value);
    qreal paddingBottom() const { return _styles.paddingBottom; }
    void setPaddingBottom(qreal value);
    qreal fontSize() const { return _styles.fontSize; }
    void setFontSize(qreal value);
    bool multiline() const { return _multiline; }
    void setMultiline(bool multiline);
    const Styles &styles() const { return _styles; }

    QQuickItem *textItem() const { return _textItem; }
    void setTextItem(QQuickItem *item);
    QQuickItem *promptItem() const { return _promptItem; }
    void setPromptItem(QQuickItem *item);

    const QRectF &textSceneRect() const { return _textSceneRect; }
    int layoutCount() const { return _layoutCount; }

    // Places the text display and the prompt again, reads where the text display now is on the
    // screen and tells the input method, whose candidate window and cursor follow the field.
    Q_INVOKABLE void layout();

signals:
    // Each style has its own notice, so that one may be bound to another (paddings by mode).
    void paddingsChanged();
    void fontSizeChanged();
    void multilineChanged();
    void stylesChanged();
    void partsChanged();
    void laidOut();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void componentComplete() override;

private:
    bool setStyle(qreal &field, qreal value);
    void watch(QQuickItem *item);
    void scheduleLayout();
    // The member is typing in the text display.
    bool typingHere() const;

    Styles _styles;
    bool _multiline = false;
    QPointer<QQuickItem> _textItem;
    QPointer<QQuickItem> _promptItem;
    QRectF _textSceneRect;
    int _layoutCount = 0;
    bool _layoutQueued = false;
};

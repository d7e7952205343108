#pragma once

#include <QColor>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// A row of a drop-down list whose items are one line of text. It follows the drop-down's states:
// "normal", "hovered" and "selected"; selected, the text takes the accent colour.
// DropDownListRow.qml derives from it and lays it out.
class DropDownListRow : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(DropDownListRowBase)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QString rowState READ rowState WRITE setRowState NOTIFY rowStateChanged)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY rowStateChanged)

public:
    static inline const QString STATE_NORMAL = QStringLiteral("normal");
    static inline const QString STATE_HOVERED = QStringLiteral("hovered");
    static inline const QString STATE_SELECTED = QStringLiteral("selected");
    static constexpr QRgb SELECTED_COLOR = 0xAC3A7D;
    static constexpr QRgb NORMAL_COLOR = 0x2B2340;

    explicit DropDownListRow(QQuickItem *parent = nullptr) : QQuickItem(parent) { }

    const QString &label() const { return _label; }
    void setLabel(const QString &label);
    const QString &rowState() const { return _rowState; }
    // Anything but the three states is taken as "normal".
    void setRowState(const QString &state);
    QColor textColor() const { return QColor(_rowState == STATE_SELECTED ? SELECTED_COLOR : NORMAL_COLOR); }

signals:
    void labelChanged();
    void rowStateChanged();

private:
    QString _label;
    QString _rowState = STATE_NORMAL;
};

#pragma once

#include <QQuickItem>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class XNodeVo;
using XNodeVoPtr = QSharedPointer<XNodeVo>;

// One recipe found by a search: its photo, title, the start of its text and its author. The
// search screen opens it when the row is chosen; the row shows whether it is the list's
// selection. Reused while the list scrolls: the photo is emptied first each time the row is
// given a record, then the record's own is shown once it is in the picture cache.
// SearchReceiptRow.qml derives from it.
class SearchReceiptRow : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SearchReceiptRowBase)
    // The recipe record (XNodeVoPtr) as the list's model hands it over.
    Q_PROPERTY(QVariant node READ nodeValue WRITE setNodeValue NOTIFY nodeChanged)
    Q_PROPERTY(QString title READ title NOTIFY nodeChanged)
    // The start of the recipe's text, on one line.
    Q_PROPERTY(QString excerpt READ excerpt NOTIFY nodeChanged)
    Q_PROPERTY(QString author READ author NOTIFY nodeChanged)
    // The recipe has a photo; its image source once the photo is in the cache, empty meanwhile.
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY nodeChanged)
    Q_PROPERTY(QString photoSource READ photoSource NOTIFY photoChanged)
    // What a screen reader says for the row: the title, or that the recipe has none.
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY nodeChanged)
    Q_PROPERTY(QString accessibleDescription READ accessibleDescription NOTIFY nodeChanged)

public:
    static constexpr int ROW_HEIGHT = 124;
    // Longer texts are cut here: the row shows two lines at most.
    static constexpr int EXCERPT_LENGTH = 160;

    explicit SearchReceiptRow(QQuickItem *parent = nullptr);
    ~SearchReceiptRow() override;

    const XNodeVoPtr &node() const { return _node; }
    void setNode(const XNodeVoPtr &node);
    QVariant nodeValue() const;
    void setNodeValue(const QVariant &value);

    QString title() const;
    const QString &excerpt() const { return _excerpt; }
    QString author() const;
    bool hasPhoto() const { return !_photoUrl.isEmpty(); }
    const QString &photoSource() const { return _photoSource; }
    QString accessibleName() const;
    QString accessibleDescription() const;

    // `content` on one line, cut after `length` characters with an ellipsis.
    static QString excerptOf(const QString &content, int length = EXCERPT_LENGTH);

signals:
    void nodeChanged();
    void photoChanged();

protected:
    void componentComplete() override;

private:
    void setPhotoSource(const QString &source);

    XNodeVoPtr _node;
    QString _excerpt;
    QString _photoUrl;
    QString _photoSource;
};

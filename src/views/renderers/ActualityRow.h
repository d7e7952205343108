#pragma once

#include <QDateTime>
#include <QQuickItem>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class XNodeVo;
using XNodeVoPtr = QSharedPointer<XNodeVo>;

// One post of a list (the feed, a wall): the author's header, the post itself and an action
// bar (like, comment, share, report). Rows are reused while their list scrolls, so everything
// shown is rebuilt each time the row is given a record. Its taps raise application events
// (EVENT_SHOW_NODE, EVENT_SHOW_MURE) for the main navigator; the row calls no screen.
// ActualityRow.qml derives from it and lays it out.
class ActualityRow : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ActualityRowBase)
    // The post record (XNodeVoPtr) as the list's model hands it over.
    Q_PROPERTY(QVariant node READ nodeValue WRITE setNodeValue NOTIFY nodeChanged)
    // Caption of the report button: "Signaler", then "Abus signalé" once reported.
    Q_PROPERTY(QString reporting READ reporting NOTIFY reportingChanged)
    Q_PROPERTY(QString title READ title NOTIFY nodeChanged)
    Q_PROPERTY(QString content READ content NOTIFY nodeChanged)
    Q_PROPERTY(QString nicename READ nicename NOTIFY nodeChanged)
    // The creation date as the member reads it ("il y a 5 min", "3 mars 2014").
    Q_PROPERTY(QString created READ created NOTIFY nodeChanged)
    // The post has a photo (its box is laid out before the photo arrives).
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY nodeChanged)
    // Image sources once the pictures are in the cache; empty meanwhile (the avatar then shows
    // the built-in default picture).
    Q_PROPERTY(QString photoSource READ photoSource NOTIFY photoChanged)
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY avatarChanged)
    // Number of likes, and whether the signed-in member is among them.
    Q_PROPERTY(int likeCount READ likeCount NOTIFY likeChanged)
    Q_PROPERTY(bool liked READ liked NOTIFY likeChanged)
    Q_PROPERTY(int commentCount READ commentCount NOTIFY nodeChanged)
    // The share button: only when the device is signed in to Facebook.
    Q_PROPERTY(bool shareVisible READ shareVisible NOTIFY nodeChanged)
    // Captions of the action bar.
    Q_PROPERTY(QString likeLabel READ likeLabel CONSTANT)
    Q_PROPERTY(QString commentLabel READ commentLabel CONSTANT)
    Q_PROPERTY(QString shareLabel READ shareLabel CONSTANT)

public:
    // The language file's key of the shared post's name.
    static inline const QString SHARE_NAME_KEY = QStringLiteral("share_name");
    static inline const QString REPORT_TITLE = QStringLiteral("NODE");

    explicit ActualityRow(QQuickItem *parent = nullptr);
    ~ActualityRow() override;

    const XNodeVoPtr &node() const { return _node; }
    void setNode(const XNodeVoPtr &node);
    QVariant nodeValue() const;
    void setNodeValue(const QVariant &value);

    const QString &reporting() const { return _reporting; }
    QString title() const;
    QString content() const;
    QString nicename() const;
    const QString &created() const { return _created; }
    bool hasPhoto() const;
    const QString &photoSource() const { return _photoSource; }
    const QString &avatarSource() const { return _avatarSource; }
    int likeCount() const;
    bool liked() const;
    int commentCount() const;
    bool shareVisible() const { return _shareVisible; }
    QString likeLabel() const;
    QString commentLabel() const;
    QString shareLabel() const;

    // The action bar and the two tap areas.
    Q_INVOKABLE void like();
    Q_INVOKABLE void comment();
    Q_INVOKABLE void share();
    Q_INVOKABLE void report();
    Q_INVOKABLE void showAuthor();
    Q_INVOKABLE void showContent();

    // "il y a 3 h" and the like for a service date ("yyyy-MM-dd HH:mm:ss"), against `now`.
    static QString formatDate(const QString &created, const QDateTime &now);
    // The share button's condition: a social service that offers Facebook, signed in.
    static bool canShare();

signals:
    void nodeChanged();
    void reportingChanged();
    void photoChanged();
    void avatarChanged();
    void likeChanged();

protected:
    void componentComplete() override;

private:
    void setReporting(const QString &text);
    void setAvatarSource(const QString &source);
    void setPhotoSource(const QString &source);
    void loadPictures();

    XNodeVoPtr _node;
    QString _reporting;
    QString _avatarUrl;
    QString _photoUrl;
    QString _avatarSource;
    QString _photoSource;
    // Worked out once a record: the date is read twice a row (shown and announced), and
    // parsing it costs more than the rest of the row's texts.
    QString _created;
    bool _shareVisible = false;
};

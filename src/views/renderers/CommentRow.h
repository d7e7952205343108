#pragma once

#include <QQuickItem>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class XNodeVo;
using XNodeVoPtr = QSharedPointer<XNodeVo>;

// One comment under a post on the node screen: its author's avatar and name, its date, its text
// and its own like button with the count. Rows are reused while the list scrolls, so everything
// shown is rebuilt each time the row is given a record. CommentRow.qml derives from it and lays
// it out.
class CommentRow : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(CommentRowBase)
    // The comment record (XNodeVoPtr) as the list's model hands it over.
    Q_PROPERTY(QVariant node READ nodeValue WRITE setNodeValue NOTIFY nodeChanged)
    Q_PROPERTY(QString content READ content NOTIFY nodeChanged)
    Q_PROPERTY(QString nicename READ nicename NOTIFY nodeChanged)
    // The creation date as the member reads it ("il y a 5 min").
    Q_PROPERTY(QString created READ created NOTIFY nodeChanged)
    // The author's avatar once it is in the picture cache; empty meanwhile (the default picture).
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY avatarChanged)
    // Number of likes (`labelLike`), and whether the signed-in member is among them.
    Q_PROPERTY(int likeCount READ likeCount NOTIFY likeChanged)
    Q_PROPERTY(bool liked READ liked NOTIFY likeChanged)
    // "3 j'aime": the like button's state for a screen reader.
    Q_PROPERTY(QString likeDescription READ likeDescription NOTIFY likeChanged)
    Q_PROPERTY(QString likeLabel READ likeLabel CONSTANT)

public:
    explicit CommentRow(QQuickItem *parent = nullptr);
    ~CommentRow() override;

    const XNodeVoPtr &node() const { return _node; }
    void setNode(const XNodeVoPtr &node);
    QVariant nodeValue() const;
    void setNodeValue(const QVariant &value);

    QString content() const;
    QString nicename() const;
    QString created() const;
    const QString &avatarSource() const { return _avatarSource; }
    int likeCount() const;
    bool liked() const;
    QString likeDescription() const;
    QString likeLabel() const;

    // The like button: the comment's likes as the service has them afterwards.
    Q_INVOKABLE void like();

signals:
    void nodeChanged();
    void avatarChanged();
    void likeChanged();

protected:
    void componentComplete() override;

private:
    void setAvatarSource(const QString &source);

    XNodeVoPtr _node;
    QString _avatarUrl;
    QString _avatarSource;
};

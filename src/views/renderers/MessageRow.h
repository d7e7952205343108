#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class TimelineListModel;
class XNodeVo;
class XTimelineVo;
class XUserVo;
using XNodeVoPtr = QSharedPointer<XNodeVo>;
using XTimelineVoPtr = QSharedPointer<XTimelineVo>;
using XUserVoPtr = QSharedPointer<XUserVo>;

// One entry of the messages screen's timeline. Its kind is the entry's action: a private message,
// a comment or a like of the member's post, a friendship request or acceptance; an action of
// another kind (or an entry without the record its kind needs) is shown as a plain row saying who
// and when. Rows are reused while the list scrolls, so everything is rebuilt for each record.
//
// The row calls no screen: its text group raises EVENT_SHOW_NODE (the commented post, the liked
// node) or EVENT_SHOW_PROFIL (friendships), its answer button EVENT_MESSAGES_ANSWER; its delete
// button asks first, then deletes the message (or only the entry) at the service and takes the
// row out of `list` at once. MessageRow.qml derives from it and lays it out.
class MessageRow : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(MessageRowBase)
    // The entry (XTimelineVoPtr) as the list's model hands it over.
    Q_PROPERTY(QVariant timeline READ timelineValue WRITE setTimelineValue NOTIFY timelineChanged)
    // The row's place in the list: odd rows are drawn on the band.
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    // The list the delete button takes the entry out of.
    Q_PROPERTY(TimelineListModel *list READ list WRITE setList NOTIFY listChanged)
    // One of the five actions, or KIND_GENERIC.
    Q_PROPERTY(QString kind READ kind NOTIFY timelineChanged)
    // The answer button is offered (a message from someone else).
    Q_PROPERTY(bool answer READ answer NOTIFY timelineChanged)
    Q_PROPERTY(bool banded READ banded NOTIFY indexChanged)
    Q_PROPERTY(QColor myBGColor READ myBGColor CONSTANT)
    // The text group: who did what, the subject or post concerned, the text, and when.
    Q_PROPERTY(QString headline READ headline NOTIFY timelineChanged)
    Q_PROPERTY(QString subject READ subject NOTIFY timelineChanged)
    Q_PROPERTY(QString body READ body NOTIFY timelineChanged)
    Q_PROPERTY(QString when READ when NOTIFY timelineChanged)
    // A tap on the text group opens something (a post, the profile).
    Q_PROPERTY(bool openable READ openable NOTIFY timelineChanged)
    // The picture is a member's avatar (round, with the built-in default until it arrives) rather
    // than a post's photo.
    Q_PROPERTY(bool avatarKind READ avatarKind NOTIFY timelineChanged)
    // There is a picture to show: false for a post without photo.
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY timelineChanged)
    // The picture's source once it is in the cache; empty meanwhile.
    Q_PROPERTY(QString bitmapImage READ bitmapImage NOTIFY bitmapImageChanged)
    Q_PROPERTY(QString answerLabel READ answerLabel CONSTANT)
    Q_PROPERTY(QString deleteLabel READ deleteLabel CONSTANT)

public:
    static inline const QString KIND_GENERIC = QStringLiteral("GENERIC");
    static constexpr QRgb BAND_COLOR = 0xFFFFFF;

    explicit MessageRow(QQuickItem *parent = nullptr);
    ~MessageRow() override;

    const XTimelineVoPtr &timeline() const { return _timeline; }
    void setTimeline(const XTimelineVoPtr &timeline);
    QVariant timelineValue() const;
    void setTimelineValue(const QVariant &value);
    int index() const { return _index; }
    void setIndex(int index);
    TimelineListModel *list() const { return _list; }
    void setList(TimelineListModel *list);

    const XNodeVoPtr &node() const { return _node; }
    const XUserVoPtr &user() const { return _user; }
    const XUserVoPtr &friendUser() const { return _friend; }
    const QString &kind() const { return _kind; }
    bool answer() const { return _answer; }
    bool banded() const { return _index % 2 == 1; }
    QColor myBGColor() const { return QColor(BAND_COLOR); }
    const QString &headline() const { return _headline; }
    const QString &subject() const { return _subject; }
    const QString &body() const { return _body; }
    QString when() const;
    bool openable() const;
    bool avatarKind() const;
    bool hasImage() const { return avatarKind() || !_imageUrl.isEmpty(); }
    // The picture's address before the cache: an avatar's media-file URL or a post's photo.
    const QString &imageUrl() const { return _imageUrl; }
    const QString &bitmapImage() const { return _bitmapImage; }
    QString answerLabel() const;
    QString deleteLabel() const;

    // The text group's tap.
    Q_INVOKABLE void open();
    Q_INVOKABLE void answerMessage();
    // Deletes the entry shown, at once.
    Q_INVOKABLE void deleteEntry();
    // The delete button: keeps the entry shown for the answer and gives the question to ask
    // ("Supprimer « subject » ?"); the one asked about goes, whatever the row shows by then.
    Q_INVOKABLE QString askDelete();
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();

signals:
    void timelineChanged();
    void indexChanged();
    void listChanged();
    void bitmapImageChanged();

protected:
    void componentComplete() override;

private:
    void rebuild();
    void deleteTimeline(const XTimelineVoPtr &entry);
    void setBitmapImage(const QString &source);
    void loadImage();

    XTimelineVoPtr _timeline;
    XTimelineVoPtr _asked;
    XNodeVoPtr _node;
    XUserVoPtr _user;
    XUserVoPtr _friend;
    QPointer<TimelineListModel> _list;
    int _index = 0;
    QString _kind = KIND_GENERIC;
    bool _answer = false;
    QString _headline;
    QString _subject;
    QString _body;
    QString _imageUrl;
    QString _bitmapImage;
};

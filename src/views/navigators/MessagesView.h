#pragma once

#include "views/BaseView.h"
#include "views/navigators/ScrollPager.h"
#include "views/navigators/TimelineListModel.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class FormDraft;
class XEvent;
class XFriendVo;
class XNodeVo;
class XTimelineVo;
using XFriendVoPtr = QSharedPointer<XFriendVo>;
using XNodeVoPtr = QSharedPointer<XNodeVo>;
using XTimelineVoPtr = QSharedPointer<XTimelineVo>;

// The member's inbox: the timeline (private messages sent and received, comments and likes of
// the member's posts, friendship requests and acceptances), thirty entries at a time, newest
// first, and a form that writes a private message to a friend. Two states: LIST and ADD.
//
// Loading the list clears the unread count of the navigator's badge. Paging works as in the
// feed: pulling past the top reloads the first page, bringing the last row into view loads the
// next one, each one second after the gesture, one at a time.
//
// A message the service does not take stays in the form with a French notice; the send button
// is disabled while a message is on its way and enabled again however the request ends. What
// the member writes (subject, text and recipient) is kept on the device as a draft (FormDraft)
// until it is sent or cancelled: the new-message form offers back the one left in it, the answer
// to a message the one left for that message.
//
// Behaviour lives here; MessagesView.qml lays out the list and the form and forwards gestures.
class MessagesView : public BaseView
{
    Q_OBJECT
    QML_NAMED_ELEMENT(MessagesViewBase)
    // The rows of the list (`arrMessages`).
    Q_PROPERTY(TimelineListModel *collection READ collection CONSTANT)
    // The recipient drop-down's items (`arrFreinds`): XFriendVoPtr values, accepted friends only.
    Q_PROPERTY(QVariantList friends READ friendsValue NOTIFY friendsChanged)
    Q_PROPERTY(int friendCount READ friendCount NOTIFY friendsChanged)
    // "LIST" or "ADD".
    Q_PROPERTY(QString currentState READ currentState NOTIFY currentStateChanged)
    // The drop-down's choice, -1 for none.
    Q_PROPERTY(int recipientIndex READ recipientIndex WRITE chooseRecipient NOTIFY recipientChanged)
    Q_PROPERTY(QString recipientName READ recipientName NOTIFY recipientChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    // A recipient is chosen, there is a subject or a text, and no message is on its way.
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    // Why the send button does not act, for its description and the line beside it; empty when
    // it does (or while a message is on its way, which the busy indicator tells).
    Q_PROPERTY(QString sendBlocker READ sendBlocker NOTIFY canSendChanged)
    Q_PROPERTY(bool sending READ isSending NOTIFY canSendChanged)
    // The form's notice (a message not sent), empty when there is none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // A page has been asked for, or will be when the timer runs out.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool isScrollDown READ isScrollDown NOTIFY busyChanged)
    Q_PROPERTY(bool watching READ isWatching NOTIFY watchingChanged)
    // The first answer has come.
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    // The message written and not yet sent, kept on the device.
    Q_PROPERTY(FormDraft *draft READ draft CONSTANT)

public:
    static constexpr int PAGE_SIZE = 30;
    static constexpr int DELAY_MS = ScrollPager::DELAY_MS;
    static inline const QString STATE_LIST = QStringLiteral("LIST");
    static inline const QString STATE_ADD = QStringLiteral("ADD");

    explicit MessagesView(QQuickItem *parent = nullptr);
    ~MessagesView() override;

    TimelineListModel *collection() const { return _collection; }
    const QList<XFriendVoPtr> &arrFreinds() const { return _friends; }
    QVariantList friendsValue() const;
    int friendCount() const { return int(_friends.size()); }
    const QString &currentState() const { return _state; }
    int recipientIndex() const { return _recipient; }
    XFriendVoPtr recipient() const;
    QString recipientName() const;
    const QString &title() const { return _title; }
    void setTitle(const QString &title);
    const QString &content() const { return _content; }
    void setContent(const QString &content);
    bool canSend() const { return _recipient >= 0 && !_sending && hasText(); }
    QString sendBlocker() const;
    // A subject or a text that is more than blanks.
    bool hasText() const { return !_title.trimmed().isEmpty() || !_content.trimmed().isEmpty(); }
    bool isSending() const { return _sending; }
    const QString &error() const { return _error; }
    bool busy() const { return _pending || _pager.isArmed(); }
    bool isScrollDown() const { return _pager.isScrollDown() || (_pending && !_pendingAdd); }
    bool isWatching() const { return _pager.isWatching(); }
    bool isLoaded() const { return _loaded; }
    bool isPending() const { return _pending; }
    const QTimer &timer() const { return _pager.timer(); }
    FormDraft *draft() const { return _draft; }
    // The form's fields as its draft keeps them.
    QVariantMap draftFields() const;

    // The friend's display name as the drop-down shows it.
    static QString friendName(const XFriendVoPtr &friendship);

    // The opening steps: friends asked for, state LIST, the answer handler on the bus.
    Q_INVOKABLE void open();
    // Asks for 30 entries older than `lastId` (-1: the newest); `add` appends them.
    Q_INVOKABLE void refreshList(double lastId = -1, bool add = false);
    // The list exists: its first page, once.
    Q_INVOKABLE void listCreated();
    // As in the feed: `position` below 0 when pulled past the top, `lastVisibleIndex` the row at
    // the list's bottom edge.
    Q_INVOKABLE void scrollChanged(qreal position, int lastVisibleIndex);
    // The header's new-message button.
    Q_INVOKABLE void newMessage();
    Q_INVOKABLE void chooseRecipient(int index);
    Q_INVOKABLE void send();
    Q_INVOKABLE void cancel();
    // A row's answer button, through EVENT_MESSAGES_ANSWER: the form, addressed to the author.
    void answer(const XNodeVoPtr &message);

signals:
    void friendsChanged();
    void currentStateChanged();
    void recipientChanged();
    void titleChanged();
    void contentChanged();
    void canSendChanged();
    void errorChanged();
    void busyChanged();
    void watchingChanged();
    void loadedChanged();

protected:
    void viewCreated() override;

private:
    void onAnswerEvent(XEvent &event);
    void onNextPage();
    void onTimelines(const std::optional<QList<XTimelineVoPtr>> &entries, bool add);
    void onSent(const XNodeVoPtr &node, double receiverId);
    void loadFriends(double refusedReceiver = -1);
    void setFriends(const QList<XFriendVoPtr> &friends);
    void setState(const QString &state);
    void setSending(bool sending);
    void setError(const QString &error);
    void clearForm();
    void listenForFailures();
    void resumeDraft(const QVariantMap &fields);

    TimelineListModel *_collection = nullptr;
    FormDraft *_draft = nullptr;
    // The recipient of a draft taken up again before the friends it names have come; -1 for none.
    double _wantedRecipient = -1;
    // What the message on its way sent, as a draft.
    QVariantMap _sentDraft;
    QList<XFriendVoPtr> _friends;
    QString _state = STATE_ADD;
    int _recipient = -1;
    QString _title;
    QString _content;
    QString _error;
    ScrollPager _pager;
    bool _pending = false;
    bool _pendingAdd = false;
    bool _sending = false;
    bool _loaded = false;
    bool _listCreated = false;
    bool _opened = false;
    // Tells the answers of an earlier list request from the current one.
    int _listRequest = 0;
};

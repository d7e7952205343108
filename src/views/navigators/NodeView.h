#pragma once

#include "views/BaseView.h"
#include "views/navigators/NodeListModel.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class FormDraft;
class XNodeVo;
using XNodeVoPtr = QSharedPointer<XNodeVo>;

// One post in full with the comments under it: the member reads them, adds one, likes them
// (in their rows) and reports the post. The screen's data is the post, or a comment when the
// member tapped a like about that comment in the timeline: the screen then shows the commented
// post and brings that comment into view.
//
// The comments are loaded once per opening, newest first; a comment the member sends is put at
// the top once the service has stored it. While it is on its way the send button is off, and it
// comes back however the request ends, the text kept unless the comment was stored. The text is
// also kept on the device as a draft (FormDraft) until then, and offered back when the post is
// opened again, after a lost connection and a new sign-in too.
//
// Behaviour lives here; NodeView.qml lays the post, the list and the comment field out and
// forwards the taps. A test drives the class without a window.
class NodeView : public BaseView
{
    Q_OBJECT
    QML_NAMED_ELEMENT(NodeViewBase)
    // The comments of the list (`_collection`).
    Q_PROPERTY(NodeListModel *collection READ collection CONSTANT)
    // The post shown (`_node`, XNodeVoPtr); null until the list exists.
    Q_PROPERTY(QVariant node READ nodeValue NOTIFY nodeChanged)
    Q_PROPERTY(QString title READ title NOTIFY nodeChanged)
    Q_PROPERTY(QString content READ content NOTIFY nodeChanged)
    Q_PROPERTY(QString nicename READ nicename NOTIFY nodeChanged)
    Q_PROPERTY(QString created READ created NOTIFY nodeChanged)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY nodeChanged)
    // Image sources once the pictures are in the cache; empty meanwhile.
    Q_PROPERTY(QString photoSource READ photoSource NOTIFY photoChanged)
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY avatarChanged)
    // The post's like count (`labelLike`), and "3 j'aime" for a screen reader.
    Q_PROPERTY(int likeCount READ likeCount NOTIFY nodeChanged)
    Q_PROPERTY(QString likeDescription READ likeDescription NOTIFY nodeChanged)
    // The comment the screen was opened on, -1 for none: its row stands out.
    Q_PROPERTY(double focusId READ focusId NOTIFY nodeChanged)
    // Caption of the report button: "Signaler", then "Abus signalé".
    Q_PROPERTY(QString reporting READ reporting NOTIFY reportingChanged)
    // The comment being typed (`_textComment`), bound both ways to the comment field.
    Q_PROPERTY(QString textComment READ textComment WRITE setTextComment NOTIFY textCommentChanged)
    // A comment is on its way.
    Q_PROPERTY(bool sending READ isSending NOTIFY sendingChanged)
    // The send button: something to send, and nothing on its way.
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    // The comments have been asked for and not come yet.
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    // The comments' answer has come (an empty list then means no comment).
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadingChanged)
    // What went wrong last (a comment not sent, comments not loaded); "" when nothing did.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // The comment typed and not yet stored, kept on the device.
    Q_PROPERTY(FormDraft *draft READ draft CONSTANT)

public:
    explicit NodeView(QQuickItem *parent = nullptr);
    ~NodeView() override;

    NodeListModel *collection() const { return _collection; }
    const XNodeVoPtr &node() const { return _node; }
    QVariant nodeValue() const;
    QString title() const;
    QString content() const;
    QString nicename() const;
    QString created() const;
    bool hasPhoto() const { return !_photoUrl.isEmpty(); }
    const QString &photoSource() const { return _photoSource; }
    const QString &avatarSource() const { return _avatarSource; }
    int likeCount() const;
    QString likeDescription() const;
    double focusId() const { return _focusId; }
    const QString &reporting() const { return _reporting; }
    const QString &textComment() const { return _textComment; }
    void setTextComment(const QString &text);
    bool isSending() const { return _sending; }
    bool canSend() const;
    bool isLoading() const { return _loading; }
    bool isLoaded() const { return _loaded; }
    const QString &error() const { return _error; }
    FormDraft *draft() const { return _draft; }

    // The list has been built: the screen's data is shown and its comments asked for, once.
    Q_INVOKABLE void listCreated();
    // Shows `record` (a post, or a comment: then its post) and asks for its comments, once.
    void open(const XNodeVoPtr &record);
    // Asks for the comments of the post shown.
    Q_INVOKABLE void refreshList();
    // The send button.
    Q_INVOKABLE void doOnClickComment();
    // The report button.
    Q_INVOKABLE void doOnClickReporting();

signals:
    void nodeChanged();
    void photoChanged();
    void avatarChanged();
    void reportingChanged();
    void textCommentChanged();
    void sendingChanged();
    void canSendChanged();
    void loadingChanged();
    void errorChanged();
    // The comment the screen was opened on is at this row of the list: bring it into view.
    void showComment(int index);

protected:
    void componentComplete() override;

private:
    void onComments(const QList<XNodeVoPtr> &comments);
    void onFault();
    void onLoggedOut();
    void setSending(bool sending);
    void setLoading(bool loading);
    void setError(const QString &error);
    void setReporting(const QString &caption);
    void loadPictures();

    NodeListModel *_collection = nullptr;
    FormDraft *_draft = nullptr;
    XNodeVoPtr _node;
    double _focusId = -1;
    QString _reporting;
    QString _textComment;
    QString _error;
    QString _avatarUrl;
    QString _photoUrl;
    QString _avatarSource;
    QString _photoSource;
    // Comments stored while the list was on its way: the answer may not hold them yet.
    QList<XNodeVoPtr> _sent;
    bool _sending = false;
    bool _loading = false;
    bool _loaded = false;
    bool _opened = false;
};

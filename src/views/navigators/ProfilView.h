#pragma once

#include "views/BaseView.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

class FriendListModel;
class NodeListModel;
class PhotoPickReply;
class PhotoPicker;
class XEvent;
class XFriendVo;
class XNodeVo;
using XFriendVoPtr = QSharedPointer<XFriendVo>;
using XNodeVoPtr = QSharedPointer<XNodeVo>;

// The signed-in member's own profile: the avatar (from the gallery or the camera), five detail
// lines each edited in place (nickname, password, date of birth, address, sex), and two tabs,
// the member's recipes (ReceiptRow) and friendships (FriendRow).
//
// Opening it loads the recipes, then the friendships, and asks for the three detail metas and
// the avatar. While it is the navigator's active view it reloads both lists whenever a row
// raises EVENT_REFRESH_LIST_FRIENDS. A list the service refuses keeps the rows the screen had
// (another screen's query never shows here) and says so. Saves are sent without waiting: the
// labels show the new values at once. A password change goes with the current password (the
// one the user service holds, or, when it holds none or it was refused, the one typed in the
// line's second field); a refused change is told, and its line opens again.
//
// Behaviour lives here; ProfilView.qml lays the screen out, binds the inputs to the input*
// properties and forwards the taps. A test drives the class without a window.
class ProfilView : public BaseView
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ProfilViewBase)
    // The rows of the two tabs (`_collectionReceipt`, `_collectionFriends`).
    Q_PROPERTY(NodeListModel *receipts READ receipts CONSTANT)
    Q_PROPERTY(FriendListModel *friends READ friends CONSTANT)
    // RECEIPTS or FRIENDS: the tab shown.
    Q_PROPERTY(QString currentState READ currentState NOTIFY currentStateChanged)
    // The detail line in edit mode (one of the LINE_* names), or "" when all are in view mode.
    Q_PROPERTY(QString editing READ editing NOTIFY editingChanged)
    // The labels of the lines in view mode. The password's is never the password itself.
    Q_PROPERTY(QString labelNicename READ labelNicename NOTIFY labelsChanged)
    Q_PROPERTY(QString labelDate READ labelDate NOTIFY labelsChanged)
    Q_PROPERTY(QString labelAdresse READ labelAdresse NOTIFY labelsChanged)
    Q_PROPERTY(QString labelSexe READ labelSexe NOTIFY labelsChanged)
    Q_PROPERTY(QString passwordMask READ passwordMask CONSTANT)
    // The inputs' texts, written back by the fields as the member types.
    Q_PROPERTY(QString inputNicename READ inputNicename WRITE setInputNicename NOTIFY inputsChanged)
    Q_PROPERTY(QString inputPassword READ inputPassword WRITE setInputPassword NOTIFY inputsChanged)
    Q_PROPERTY(QString inputDate READ inputDate WRITE setInputDate NOTIFY inputsChanged)
    Q_PROPERTY(QString inputAdresse READ inputAdresse WRITE setInputAdresse NOTIFY inputsChanged)
    Q_PROPERTY(QString inputSexe READ inputSexe WRITE setInputSexe NOTIFY inputsChanged)
    // The password line asks for the current password too (the service changes it only with
    // it): when the user service holds none from the sign-in, or the service refused the one
    // it holds.
    Q_PROPERTY(bool needsCurrentPassword READ needsCurrentPassword NOTIFY needsCurrentPasswordChanged)
    Q_PROPERTY(QString inputCurrentPassword READ inputCurrentPassword WRITE setInputCurrentPassword NOTIFY inputsChanged)
    Q_PROPERTY(QString email READ email CONSTANT)
    // The avatar's image source; empty while the built-in default picture shows.
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY avatarChanged)
    // Each follows its picker (the desktop's gallery is there once the window's dialog is).
    Q_PROPERTY(bool galleryAvailable READ galleryAvailable NOTIFY pickersChanged)
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable NOTIFY pickersChanged)
    // The chosen photo is being read (off the GUI thread): the indicator turns.
    Q_PROPERTY(bool pictureLoading READ pictureLoading NOTIFY pictureLoadingChanged)
    // A list is on its way: the busy indicator.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool loadingReceipts READ loadingReceipts NOTIFY busyChanged)
    Q_PROPERTY(bool loadingFriends READ loadingFriends NOTIFY busyChanged)
    // What went wrong last (a list refused, an unreadable photo), or "".
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    // Reloads on EVENT_REFRESH_LIST_FRIENDS: while the view is active.
    Q_PROPERTY(bool listening READ isListening NOTIFY listeningChanged)

public:
    static inline const QString STATE_RECEIPTS = QStringLiteral("RECEIPTS");
    static inline const QString STATE_FRIENDS = QStringLiteral("FRIENDS");
    static inline const QString LINE_NICENAME = QStringLiteral("nicename");
    static inline const QString LINE_PASSWORD = QStringLiteral("password");
    static inline const QString LINE_DATE = QStringLiteral("date");
    static inline const QString LINE_ADRESSE = QStringLiteral("adresse");
    static inline const QString LINE_SEXE = QStringLiteral("sexe");
    static inline const QString META_DATE = QStringLiteral("DATE");
    static inline const QString META_ADRESSE = QStringLiteral("ADRESSE");
    static inline const QString META_SEXE = QStringLiteral("SEXE");
    // Always the same length, so the label tells nothing about the password.
    static inline const QString PASSWORD_MASK = QString(8, QChar(0x2022));
    static constexpr int JPEG_QUALITY = 80;

    explicit ProfilView(QQuickItem *parent = nullptr);
    ~ProfilView() override;

    NodeListModel *receipts() const { return _collectionReceipt; }
    FriendListModel *friends() const { return _collectionFriends; }
    const QString &currentState() const { return _state; }
    const QString &editing() const { return _editing; }
    QString labelNicename() const { return _lines[Nicename].label; }
    QString labelDate() const { return _lines[Date].label; }
    QString labelAdresse() const { return _lines[Adresse].label; }
    QString labelSexe() const { return _lines[Sexe].label; }
    QString passwordMask() const { return PASSWORD_MASK; }
    QString inputNicename() const { return _lines[Nicename].input; }
    QString inputPassword() const { return _lines[Password].input; }
    QString inputDate() const { return _lines[Date].input; }
    QString inputAdresse() const { return _lines[Adresse].input; }
    QString inputSexe() const { return _lines[Sexe].input; }
    void setInputNicename(const QString &text) { setInput(Nicename, text); }
    void setInputPassword(const QString &text) { setInput(Password, text); }
    void setInputDate(const QString &text) { setInput(Date, text); }
    void setInputAdresse(const QString &text) { setInput(Adresse, text); }
    void setInputSexe(const QString &text) { setInput(Sexe, text); }
    bool needsCurrentPassword() const;
    const QString &inputCurrentPassword() const { return _currentPassword; }
    void setInputCurrentPassword(const QString &text);
    const QString &email() const { return _email; }
    const QString &avatarSource() const { return _avatarSource; }
    // The avatar last picked, at upload size; null until one is.
    const QImage &picture() const { return _picture; }
    bool galleryAvailable() const;
    bool cameraAvailable() const;
    bool pictureLoading() const { return _pictureLoading; }
    bool busy() const { return _loadingReceipts || _loadingFriends; }
    bool loadingReceipts() const { return _loadingReceipts; }
    bool loadingFriends() const { return _loadingFriends; }
    const QString &message() const { return _message; }
    bool isListening() const { return _listening; }

    // Everything the screen shows, once: the lists, the detail metas and the avatar. The
    // navigator's creation notice calls it.
    Q_INVOKABLE void start();
    // Empties both lists, asks for the recipes, then for the friendships.
    Q_INVOKABLE void reloadLists();
    Q_INVOKABLE void showReceipts();
    Q_INVOKABLE void showFriends();
    // Puts one line (LINE_*) in edit mode, every other one back in view mode without saving.
    Q_INVOKABLE void editLine(const QString &line);
    // Saves the line's input and puts every line back in view mode.
    Q_INVOKABLE void saveLine(const QString &line);
    Q_INVOKABLE void pickFromGallery();
    Q_INVOKABLE void pickFromCamera();
    Q_INVOKABLE void addRecipe();
    Q_INVOKABLE void addFriends();
    Q_INVOKABLE void logout();
    // Subscribes to (true) or leaves (false) EVENT_REFRESH_LIST_FRIENDS; activation calls it.
    void setListening(bool listening);

signals:
    void currentStateChanged();
    void editingChanged();
    void labelsChanged();
    void inputsChanged();
    void avatarChanged();
    void pickersChanged();
    void pictureLoadingChanged();
    void busyChanged();
    void messageChanged();
    void listeningChanged();
    void needsCurrentPasswordChanged();

protected:
    void viewCreated() override;
    void viewActivated() override;
    void viewDeactivated() override;

private:
    enum Line { Nicename, Password, Date, Adresse, Sexe, LineCount };
    struct Detail
    {
        QString label;
        QString input;
        // Edited or saved since the screen opened: a late meta answer must not overwrite it.
        bool touched = false;
    };

    static int lineOf(const QString &name);
    void setInput(int line, const QString &text);
    void setState(const QString &state);
    void setEditing(const QString &line);
    void setMessage(const QString &message);
    void setLoading(bool receipts, bool friends);
    void loadMeta(int line, const QString &metaName);
    void loadAvatar();
    void pick(PhotoPicker *picker);
    void onPicked(bool success, const QImage &picture, bool unreadable);
    void setPictureLoading(bool loading);
    void watchPicker(PhotoPicker *picker);
    void onReceipts(const std::optional<QList<XNodeVoPtr>> &nodes);
    void onFriends(const std::optional<QList<XFriendVoPtr>> &friends);
    void askFriends();
    void onRefresh();
    void onRequestLost();
    void savePassword(const QString &password);
    // `wasAsked`: the current password was asked for when it was sent.
    void onPasswordAnswer(const QVariant &answer, const QString &password, bool wasAsked);

    NodeListModel *_collectionReceipt = nullptr;
    FriendListModel *_collectionFriends = nullptr;
    // The rows shown before the running reload emptied the lists: back on a refusal.
    QList<XNodeVoPtr> _previousReceipts;
    QList<XFriendVoPtr> _previousFriends;
    std::array<Detail, LineCount> _lines;
    QString _state = STATE_RECEIPTS;
    QString _editing;
    QString _email;
    QString _avatarSource;
    QString _pictureKey;
    QImage _picture;
    QString _message;
    QString _currentPassword;
    // The service refused the password the user service holds as the current one.
    bool _heldPasswordRefused = false;
    // Each reload has its number; answers to an older one are dropped.
    int _reload = 0;
    int _pictureSerial = 0;
    // The newest pick: only its answer counts.
    QPointer<PhotoPickReply> _pickReply;
    bool _pictureLoading = false;
    bool _started = false;
    bool _avatarTouched = false;
    bool _loadingReceipts = false;
    bool _loadingFriends = false;
    bool _listening = false;
};

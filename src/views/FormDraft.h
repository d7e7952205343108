#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// A form's draft: what the member typed in it, kept on the device (DraftStore) as they type, so
// that a lost connection, the connection screen and a new sign-in lose none of it. When the same
// form of the same member opens again on a draft left behind, it is offered back ("Reprendre le
// brouillon ?"): resume() hands it to the form, discard() removes it. Sending it removes it once
// the service has stored it.
//
// The form owns it (its parent), tells it which form it is with open(), and hands it its fields
// with update() at every change; DraftPrompt.qml asks the question. Only what differs from what
// the form opened with, and is not blank, is worth a draft: the rest removes it. Writes wait for
// a pause in the typing (at most MAX_WAIT_MS), and happen at once on a transport fault, when the
// form is covered or goes away.
class FormDraft : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A form owns its draft.")
    // A draft waits for the member's answer.
    Q_PROPERTY(bool offered READ offered NOTIFY offeredChanged)
    // Its first words and whether it holds a photo, for the question.
    Q_PROPERTY(QString preview READ preview NOTIFY offeredChanged)
    Q_PROPERTY(bool offeredPhoto READ offeredPhoto NOTIFY offeredChanged)
    // What went wrong with the drafts' file, in French; empty when nothing did.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    static constexpr int PAUSE_MS = 600;
    static constexpr int MAX_WAIT_MS = 4000;
    // The forms, by name.
    static inline const QString POST_NEW = QStringLiteral("post:new");
    static QString post(double nodeId) { return QStringLiteral("post:") + QString::number(nodeId, 'g', 17); }
    static QString comment(double nodeId) { return QStringLiteral("comment:") + QString::number(nodeId, 'g', 17); }
    static inline const QString MESSAGE = QStringLiteral("message");
    static QString reply(double messageId) { return QStringLiteral("reply:") + QString::number(messageId, 'g', 17); }

    explicit FormDraft(QObject *parent = nullptr);
    ~FormDraft() override;

    // The form `form` of the member signed in now opens, showing `opening`. A draft of theirs
    // for it is offered; nothing is written until the member has answered. Opening another
    // form first keeps what the previous one holds.
    void open(const QString &form, const QVariantMap &opening);
    // The form shows `fields` now (and `photo`, with photoChanged).
    void update(const QVariantMap &fields);
    void updatePhoto(const QImage &photo);
    // The service stored what was sent: the draft goes, unless the member typed on since.
    void sent(const QVariantMap &sentFields);
    // The member gave up what they typed.
    void drop();
    // Writes what waits, now.
    void flush();

    // The question's answers.
    Q_INVOKABLE void resume();
    Q_INVOKABLE void discard();
    Q_INVOKABLE void clearNotice();

    const QString &form() const { return _form; }
    double member() const { return _member; }
    bool isOpen() const { return !_form.isEmpty() && _member >= 0; }
    bool offered() const { return _offered; }
    QString preview() const;
    bool offeredPhoto() const { return !_offeredPhoto.isNull(); }
    const QString &notice() const { return _notice; }
    // A form's fields as they come back from the file (numbers as doubles).
    static QVariantMap normalised(const QVariantMap &fields);

signals:
    void offeredChanged();
    void noticeChanged();
    // The form takes these fields and photo (null: none) up again.
    void resumed(const QVariantMap &fields, const QImage &photo);

private:
    bool worthKeeping() const;
    void schedule();
    void setOffered(bool offered);
    void setNotice(const QString &notice);
    // Shows what went wrong with the file: a write of this form's (`wrote`), a file that
    // cannot be read, a damaged one set aside (told once).
    void reportStore(bool wrote);

    QString _form;
    double _member = -1;
    QVariantMap _opening;
    QVariantMap _fields;
    QImage _photo;
    bool _photoChanged = false;
    // A photo picked since the form opened (or since its last send).
    bool _photoPicked = false;
    bool _dirty = false;
    bool _offered = false;
    QVariantMap _offeredFields;
    QImage _offeredPhoto;
    QString _notice;
    QTimer _pause;
    QTimer _maxWait;
};

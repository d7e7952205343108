#pragma once

#include "views/BaseView.h"

#include <QImage>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <limits>

class FormDraft;
class PhotoPickReply;
class PhotoPicker;
class XNodeVo;
using XNodeVoPtr = QSharedPointer<XNodeVo>;

// The publishing form: a member publishes a recipe or a news item, or changes one already
// published (the post arrives as the view's data), or publishes a recipe written beforehand
// (a draft arrives as the view's data). Two states: RECETTE (title, text, photo,
// scope) and ACTUALITE (the same without the title). Publishing is one addnode request; once
// the service has stored the post, the feed is opened (AppEvents::EVENT_SHOW_POST) on top of
// the form, which keeps what was typed.
//
// What the member types, photo included, is kept as a draft on the device (FormDraft) until the
// service has stored it, and offered back when the same form (a new post, or the change of that
// post) opens again.
//
// Behaviour lives here; AddRecetteView.qml lays the form out, binds the fields to title and
// content and forwards the taps. A test drives the class without a window.
class AddRecetteView : public BaseView
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AddRecetteViewBase)
    // RECETTE or ACTUALITE.
    Q_PROPERTY(QString currentState READ currentState NOTIFY currentStateChanged)
    // The kind switch: selected means a recipe.
    Q_PROPERTY(bool recipe READ isRecipe WRITE setRecipe NOTIFY currentStateChanged)
    // The form's caption for the current kind: a new post, or a change of one.
    Q_PROPERTY(QString heading READ heading NOTIFY headingChanged)
    // The caption of the button that sends the form: publish, or save a change.
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY filled)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    // The scope sent (`_status`): 0 for a new post and -1 for a change until the member picks
    // one of the list's entries, then that entry's id (2 friends, 1 public).
    Q_PROPERTY(double status READ status NOTIFY statusChanged)
    // The entries of the scope list (`_collection`): maps with `id` and `title`.
    Q_PROPERTY(QVariantList collection READ collection CONSTANT)
    // The entry the list shows: before a pick, the post's own scope for a change, and the public
    // one for a new post, which is what it gets.
    Q_PROPERTY(int scopeIndex READ scopeIndex NOTIFY statusChanged)
    // The post being changed (`_id`), -1 for a new one.
    Q_PROPERTY(double nodeId READ nodeId NOTIFY filled)
    Q_PROPERTY(bool editing READ editing NOTIFY filled)
    // The photo: a picked one, or the post's own until one is picked.
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)
    Q_PROPERTY(QString pictureSource READ pictureSource NOTIFY pictureChanged)
    Q_PROPERTY(bool galleryAvailable READ galleryAvailable NOTIFY pickersChanged)
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable NOTIFY pickersChanged)
    // The chosen photo is being read (off the GUI thread): the photo buttons wait and the
    // indicator turns.
    Q_PROPERTY(bool pictureLoading READ pictureLoading NOTIFY pictureLoadingChanged)
    // The publish request is on its way: the button waits and the indicator turns.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The message line (`_error`).
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // What was typed and not yet published, kept on the device.
    Q_PROPERTY(FormDraft *draft READ draft CONSTANT)

public:
    static inline const QString STATE_RECETTE = QStringLiteral("RECETTE");
    static inline const QString STATE_ACTUALITE = QStringLiteral("ACTUALITE");
    static constexpr int JPEG_QUALITY = 80;
    static inline const QString LOCAL_PICTURE = QStringLiteral("kelvaro-local:publish/%1/%2");
    static inline const QString DRAFT_TITLE = QStringLiteral("draftTitle");
    static inline const QString DRAFT_TEXT = QStringLiteral("draftText");

    explicit AddRecetteView(QQuickItem *parent = nullptr);
    ~AddRecetteView() override;

    const QString &currentState() const { return _state; }
    bool isRecipe() const { return _state == STATE_RECETTE; }
    void setRecipe(bool recipe);
    QString heading() const;
    QString sendLabel() const;
    const QString &title() const { return _title; }
    void setTitle(const QString &title);
    const QString &content() const { return _content; }
    void setContent(const QString &content);
    double status() const { return _status; }
    const QVariantList &collection() const { return _collection; }
    int scopeIndex() const;
    double nodeId() const { return _id; }
    bool editing() const { return _id != -1; }
    bool hasPicture() const { return !_picture.isNull() || !_postPicture.isEmpty(); }
    // The photo that goes out with the next publish (null: none).
    const QImage &picture() const { return _picture; }
    QString pictureSource() const;
    bool galleryAvailable() const;
    bool cameraAvailable() const;
    bool pictureLoading() const { return _pictureLoading; }
    bool busy() const { return _pending; }
    const QString &error() const { return _error; }
    FormDraft *draft() const { return _draft; }
    // The form's fields as its draft keeps them.
    QVariantMap draftFields() const;

    // The member picks the entry at `index` of the scope list.
    Q_INVOKABLE void pickScope(int index);
    // The photo buttons: each acts only when its picker is there.
    Q_INVOKABLE void pickFromGallery();
    Q_INVOKABLE void pickFromCamera();
    // The publish button.
    Q_INVOKABLE void publish();
    // Fills the form from a post (an XNodeVoPtr), or from a draft (draftData()), the first time
    // only: coming back to the form must not overwrite what the member typed since. Without
    // either nothing changes.
    void fillFrom(const QVariant &data);
    // The view's data for a new recipe with its title and text written beforehand.
    static QVariant draftData(const QString &title, const QString &text);

signals:
    void currentStateChanged();
    void headingChanged();
    void titleChanged();
    void contentChanged();
    void statusChanged();
    void filled();
    void pictureChanged();
    void pickersChanged();
    void pictureLoadingChanged();
    void busyChanged();
    void errorChanged();

protected:
    void viewCreated() override;

private:
    void setState(const QString &state);
    void setError(const QString &text);
    void showMessage(const QString &key);
    void pick(PhotoPicker *picker);
    void setPicture(const QImage &picture);
    void setPictureLoading(bool loading);
    void onPublished(const XNodeVoPtr &node, int serial);
    void endRequest(const QString &messageKey);
    void watchPicker(PhotoPicker *picker);
    void resumeDraft(const QVariantMap &fields, const QImage &photo);

    QString _state = STATE_RECETTE;
    QString _title;
    QString _content;
    QImage _picture;
    QString _pictureKey;
    int _pictureSerial = 0;
    // The newest pick: only its answer counts.
    QPointer<PhotoPickReply> _pickReply;
    bool _pictureLoading = false;
    // The post's own photo (a media-file URL), shown until another one is picked.
    QString _postPicture;
    QString _postPictureSource;
    double _id = -1;
    double _status = 0;
    // The scope the service stores for the post being changed (not a number when unknown).
    double _postScope = std::numeric_limits<double>::quiet_NaN();
    // The record the form was opened on: it shows the change once the service took it.
    XNodeVoPtr _post;
    bool _picked = false;
    QVariantList _collection;
    bool _filled = false;
    bool _pending = false;
    int _serial = 0;
    QString _error;
    FormDraft *_draft = nullptr;
    // What the publish on its way sent, as a draft: removed once the service has stored it.
    QVariantMap _sentDraft;
};

#include "views/navigators/AddRecetteView.h"

#include "appdatas/AppDatas.h"
#include "appdatas/AppEvents.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/commun/helpers/XBitmapUtils.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XNodeFileVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/params/XContextIds.h"
#include "orvane/dms/core/vo/params/XNodeAddParams.h"
#include "platform/PhotoPicker.h"
#include "platform/Platform.h"
#include "views/FormDraft.h"
#include "views/renderers/PictureLoader.h"

#include <QPointer>

namespace {

const QByteArray FAULT_TAG = QByteArrayLiteral("publishFault");
const QByteArray LOGGED_OUT_TAG = QByteArrayLiteral("publishLoggedOut");

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

QVariantMap scopeEntry(const QString &id, const QString &titleKey)
{
    return {{QStringLiteral("id"), id.toDouble()}, {QStringLiteral("title"), Orvane::localisation()->r(titleKey)}};
}

// A news item is a node of the context "NEWS": by its alias, or by the id the handshake gave it
// when the answer named the context by id only.
bool isNews(const XNodeVo &node)
{
    if (const XContextVoPtr &context = node.context(); context && !context->alias().isEmpty())
        return context->alias() == AppDatas::CONTEXT_NEWS;
    const QList<double> news = XContextIds::fromAliases(AppDatas::CONTEXT_NEWS);
    return !news.isEmpty() && node.contextId() == news.first();
}

} // namespace

AddRecetteView::AddRecetteView(QQuickItem *parent) : BaseView(parent)
{
    _collection = {scopeEntry(AppDatas::SCOPE_FRIENDS, key("friends")),
                   scopeEntry(AppDatas::SCOPE_PUBLIC, key("public"))};
    watchPicker(Platform::gallery());
    watchPicker(Platform::camera());
    connect(this, &AddRecetteView::currentStateChanged, this, &AddRecetteView::headingChanged);
    connect(this, &AddRecetteView::filled, this, &AddRecetteView::headingChanged);
    _draft = new FormDraft(this);
    connect(_draft, &FormDraft::resumed, this, &AddRecetteView::resumeDraft);
    for (auto changed : {&AddRecetteView::currentStateChanged, &AddRecetteView::titleChanged,
                         &AddRecetteView::contentChanged, &AddRecetteView::statusChanged})
        connect(this, changed, _draft, [this] { _draft->update(draftFields()); });
}

AddRecetteView::~AddRecetteView()
{
    XEventDispatcher *bus = Orvane::eventDispatcher();
    bus->removeEventListener(XDms::ON_FAULT, XListener(this, FAULT_TAG, [] {}));
    bus->removeEventListener(XDms::ON_USER_LOGGOUT, XListener(this, LOGGED_OUT_TAG, [] {}));
    if (!_pictureKey.isEmpty())
        AppDatas::cache.remove(_pictureKey);
}

void AddRecetteView::watchPicker(PhotoPicker *picker)
{
    if (picker)
        connect(picker, &PlatformService::availableChanged, this, &AddRecetteView::pickersChanged);
}

void AddRecetteView::viewCreated()
{
    fillFrom(viewData());
    // A draft is what differs from an empty form, the mixing bench's recipe included, or from the
    // post being changed.
    const QVariantMap opening = editing() ? draftFields()
                                          : QVariantMap{{QStringLiteral("recipe"), true},
                                                        {QStringLiteral("title"), QString()},
                                                        {QStringLiteral("content"), QString()},
                                                        {QStringLiteral("status"), 0.0},
                                                        {QStringLiteral("picked"), false}};
    _draft->open(editing() ? FormDraft::post(_id) : FormDraft::POST_NEW, opening);
    _draft->update(draftFields());
}

QVariantMap AddRecetteView::draftFields() const
{
    return {{QStringLiteral("recipe"), isRecipe()},
            {QStringLiteral("title"), _title},
            {QStringLiteral("content"), _content},
            {QStringLiteral("status"), _status},
            {QStringLiteral("picked"), _picked}};
}

void AddRecetteView::resumeDraft(const QVariantMap &fields, const QImage &photo)
{
    setRecipe(fields.value(QStringLiteral("recipe"), true).toBool());
    setTitle(fields.value(QStringLiteral("title")).toString());
    setContent(fields.value(QStringLiteral("content")).toString());
    // The scope as the member left it: a pick, or what the form had before one.
    const double status = fields.value(QStringLiteral("status"), _status).toDouble();
    const bool picked = fields.value(QStringLiteral("picked")).toBool();
    if (status != _status || picked != _picked) {
        _status = status;
        _picked = picked;
        emit statusChanged();
    }
    if (!photo.isNull())
        setPicture(photo);
}

QVariant AddRecetteView::draftData(const QString &title, const QString &text)
{
    return QVariantMap{{DRAFT_TITLE, title}, {DRAFT_TEXT, text}};
}

void AddRecetteView::fillFrom(const QVariant &data)
{
    if (_filled)
        return;
    if (data.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap draft = data.toMap();
        if (!draft.contains(DRAFT_TITLE) && !draft.contains(DRAFT_TEXT))
            return;
        // A new recipe: no post behind it, the scope a new post gets.
        _filled = true;
        setRecipe(true);
        setTitle(draft.value(DRAFT_TITLE).toString());
        setContent(draft.value(DRAFT_TEXT).toString());
        emit filled();
        return;
    }
    const XNodeVoPtr node = data.value<XNodeVoPtr>();
    if (!node)
        return;
    _filled = true;
    _post = node;
    setTitle(node->title());
    setContent(node->content());
    _id = node->id();
    // The post keeps its kind, and the scope it has: the change goes out without one (-1)
    // unless the member picks one, and the list shows the one the service stores.
    setRecipe(!isNews(*node));
    _status = -1;
    _postScope = node->scope();
    _picked = false;
    emit statusChanged();
    emit filled();

    _postPicture = node->thumb();
    _postPictureSource.clear();
    emit pictureChanged();
    if (!_postPicture.isEmpty()) {
        const QString url = _postPicture;
        QPointer<AddRecetteView> self(this);
        PictureLoader::instance()->load(url, this, [self, url](bool loaded) {
            // A photo picked meanwhile stays in front.
            if (self && loaded && self->_postPicture == url && self->_picture.isNull()) {
                self->_postPictureSource = PictureLoader::sourceFor(url);
                emit self->pictureChanged();
            }
        });
    }
}

void AddRecetteView::setState(const QString &state)
{
    if (_state == state)
        return;
    _state = state;
    emit currentStateChanged();
}

void AddRecetteView::setRecipe(bool recipe)
{
    setState(recipe ? STATE_RECETTE : STATE_ACTUALITE);
}

QString AddRecetteView::heading() const
{
    if (editing())
        return Orvane::localisation()->r(isRecipe() ? key("edit_recette") : key("edit_news"));
    return Orvane::localisation()->r(isRecipe() ? key("new_recette") : key("new_news"));
}

QString AddRecetteView::sendLabel() const
{
    return Orvane::localisation()->r(editing() ? key("edit_save") : key("mess_publish"));
}

void AddRecetteView::setTitle(const QString &title)
{
    if (_title == title)
        return;
    _title = title;
    emit titleChanged();
}

void AddRecetteView::setContent(const QString &content)
{
    if (_content == content)
        return;
    _content = content;
    emit contentChanged();
    // The hint asked for a text; there is one now.
    if (!_content.trimmed().isEmpty() && _error == Orvane::localisation()->r(key("publish_empty")))
        setError({});
}

int AddRecetteView::scopeIndex() const
{
    QString shown = AppDatas::SCOPE_PUBLIC;
    if (_picked)
        shown = QString::number(_status);
    else if (editing() && _postScope == AppDatas::SCOPE_FRIENDS.toDouble())
        shown = AppDatas::SCOPE_FRIENDS;
    for (int i = 0; i < _collection.size(); ++i) {
        if (_collection.at(i).toMap().value(QStringLiteral("id")).toString() == shown)
            return i;
    }
    return -1;
}

void AddRecetteView::pickScope(int index)
{
    if (index < 0 || index >= _collection.size())
        return;
    _status = _collection.at(index).toMap().value(QStringLiteral("id")).toDouble();
    _picked = true;
    emit statusChanged();
}

QString AddRecetteView::pictureSource() const
{
    if (!_pictureKey.isEmpty())
        return PictureLoader::sourceFor(_pictureKey);
    return _postPictureSource;
}

bool AddRecetteView::galleryAvailable() const
{
    const PhotoPicker *gallery = Platform::gallery();
    return gallery && gallery->isAvailable();
}

bool AddRecetteView::cameraAvailable() const
{
    const PhotoPicker *camera = Platform::camera();
    return camera && camera->isAvailable();
}

void AddRecetteView::pickFromGallery()
{
    pick(Platform::gallery());
}

void AddRecetteView::pickFromCamera()
{
    pick(Platform::camera());
}

void AddRecetteView::pick(PhotoPicker *picker)
{
    if (!picker || !picker->isAvailable())
        return;
    PhotoPickReply *reply = picker->pick();
    if (!reply)
        return;
    _pickReply = reply;
    setPictureLoading(false);
    QPointer<AddRecetteView> self(this);
    QPointer<PhotoPickReply> answer(reply);
    connect(reply, &PhotoPickReply::decodingStarted, this, [self, answer] {
        if (self && answer && self->_pickReply == answer)
            self->setPictureLoading(true);
    });
    connect(reply, &PhotoPickReply::finished, this, [self, answer](bool success, const QImage &picture) {
        // A pick the member made again meanwhile (the camera after the gallery) is the one
        // that counts.
        if (!self || !answer || self->_pickReply != answer)
            return;
        self->_pickReply.clear();
        self->setPictureLoading(false);
        if (success && !picture.isNull()) {
            self->setPicture(AppDatas::resizeImage(picture));
        } else if (answer && answer->unreadable()) {
            // The previous photo stays.
            self->showMessage(key("picture_unreadable"));
        }
        // A cancel changes nothing.
    });
}

void AddRecetteView::setPictureLoading(bool loading)
{
    if (_pictureLoading == loading)
        return;
    _pictureLoading = loading;
    emit pictureLoadingChanged();
}

void AddRecetteView::setPicture(const QImage &picture)
{
    if (!_pictureKey.isEmpty())
        AppDatas::cache.remove(_pictureKey);
    _picture = picture;
    // A new key for each photo: QML would keep showing the old one under the same address.
    _pictureKey = LOCAL_PICTURE.arg(quintptr(this)).arg(++_pictureSerial);
    AppDatas::cache.insert(_pictureKey, _picture);
    _draft->updatePhoto(_picture);
    if (_error == Orvane::localisation()->r(key("picture_unreadable")))
        setError({});
    emit pictureChanged();
}

void AddRecetteView::setError(const QString &text)
{
    if (_error == text)
        return;
    _error = text;
    emit errorChanged();
}

void AddRecetteView::showMessage(const QString &messageKey)
{
    setError(messageKey.isEmpty() ? QString() : Orvane::localisation()->r(messageKey));
}

void AddRecetteView::publish()
{
    // One request at a time: a second tap would publish the post twice.
    if (_pending)
        return;
    XDms *dms = Orvane::dms();
    if (!dms)
        return;
    // Nothing to publish: say so rather than do nothing. A text of blanks is no text.
    if (_content.trimmed().isEmpty()) {
        showMessage(key("publish_empty"));
        return;
    }
    setError({});

    XNodeFileVoPtr file;
    if (!_picture.isNull())
        file = XNodeFileVoPtr::create(QStringLiteral("jpg"), XBitmapUtils::pictureToJPGBytes(_picture, JPEG_QUALITY));
    XNodeAddParams params(isRecipe() ? AppDatas::CONTEXT_RECEIPTS : AppDatas::CONTEXT_NEWS);
    params.setTitle(_title).setContent(_content).setScope(_status).setNodeId(_id).setFile(file);

    _pending = true;
    _sentDraft = draftFields();
    const int serial = ++_serial;
    emit busyChanged();

    // Neither calls the form back: without them the button would stay disabled for good.
    XEventDispatcher *bus = Orvane::eventDispatcher();
    QPointer<AddRecetteView> self(this);
    bus->addEventListener(XDms::ON_FAULT, XListener(this, FAULT_TAG, [self] {
                              if (self)
                                  self->endRequest(key("publish_unreachable"));
                          }));
    bus->addEventListener(XDms::ON_USER_LOGGOUT, XListener(this, LOGGED_OUT_TAG, [self] {
                              if (self)
                                  self->endRequest(key("publish_signed_out"));
                          }));

    dms->node()->add(params, [self, serial](const XNodeVoPtr &node) {
        if (self)
            self->onPublished(node, serial);
    });
}

void AddRecetteView::endRequest(const QString &messageKey)
{
    if (!_pending)
        return;
    _pending = false;
    emit busyChanged();
    showMessage(messageKey);
}

void AddRecetteView::onPublished(const XNodeVoPtr &node, int serial)
{
    // An answer to a request the form already gave up on (a fault, then another tap).
    if (serial != _serial)
        return;
    const bool wasPending = _pending;
    _pending = false;
    if (wasPending)
        emit busyChanged();
    if (!node) {
        // Refused: everything typed stays, so the member can mend it and try again.
        showMessage(key("publish_refused"));
        return;
    }
    setError({});
    // The record is shared with the list it came from (the profile's): that list shows the post
    // as the service now stores it.
    if (_post && node->id() == _post->id()) {
        *_post = *node;
        _postScope = node->scope();
    }
    _draft->sent(_sentDraft);
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_SHOW_POST);
}

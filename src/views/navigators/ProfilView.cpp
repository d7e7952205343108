/*
 * Drives the member's own profile screen: detail lines that can be edited, an avatar, and two
 * lists, recipes and friends, loaded one after the other. viewCreated() starts the loading once;
 * reloadLists() empties both lists and asks for the recipes, and onReceipts() then asks for the
 * friends. _reload numbers the reloads so that an answer to an older one is dropped, and
 * onRequestLost() puts the former rows back when no answer will come. A detail line holds a label,
 * the value shown, and an input, the value being typed; once the member touches a line or the
 * avatar, a late server answer no longer overwrites it.
 */
#include "views/navigators/ProfilView.h"

#include "appdatas/AppDatas.h"
#include "appdatas/AppEvents.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/commun/helpers/XBitmapUtils.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XResultVo.h"
#include "orvane/dms/core/vo/XUserMetaVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"
#include "platform/PhotoPicker.h"
#include "platform/Platform.h"
#include "views/navigators/FriendListModel.h"
#include "views/navigators/NodeListModel.h"
#include "views/renderers/PictureLoader.h"

#include <QPointer>

namespace {

QString text(const char *key)
{
    return Orvane::localisation()->r(QString::fromUtf8(key));
}

// A null picker counts as unavailable, so callers can pass on what Platform returns without a
// check of their own.
bool available(PhotoPicker *picker)
{
    return picker && picker->isAvailable();
}

} // namespace

ProfilView::ProfilView(QQuickItem *parent)
    : BaseView(parent), _collectionReceipt(new NodeListModel(this)), _collectionFriends(new FriendListModel(this))
{
    if (XDms *dms = Orvane::dms()) {
        // Label and input start equal, so opening the line shows the current value ready to be
        // changed.
        _lines[Nicename].label = dms->user()->nicename();
        _lines[Nicename].input = dms->user()->nicename();
        _email = dms->user()->email();
    }
    // Neither calls a list request back: without them the indicator would turn for ever.
    XEventDispatcher *bus = Orvane::eventDispatcher();
    bus->addEventListener(XDms::ON_FAULT, XListener(this, &ProfilView::onRequestLost));
    bus->addEventListener(XDms::ON_USER_LOGGOUT, XListener(this, &ProfilView::onRequestLost));
    watchPicker(Platform::gallery());
    watchPicker(Platform::camera());
}

void ProfilView::watchPicker(PhotoPicker *picker)
{
    if (picker)
        connect(picker, &PlatformService::availableChanged, this, &ProfilView::pickersChanged);
}

ProfilView::~ProfilView()
{
    XEventDispatcher *bus = Orvane::eventDispatcher();
    bus->removeEventListener(XDms::ON_FAULT, XListener(this, &ProfilView::onRequestLost));
    bus->removeEventListener(XDms::ON_USER_LOGGOUT, XListener(this, &ProfilView::onRequestLost));
    // Removed here whatever _listening says, since the screen can be destroyed while it is still
    // the active one.
    bus->removeEventListener(AppEvents::EVENT_REFRESH_LIST_FRIENDS, XListener(this, &ProfilView::onRefresh));
}

void ProfilView::viewCreated()
{
    start();
}

void ProfilView::viewActivated()
{
    setListening(true);
    // Back from the publishing form: a post changed there is one of these records.
    _collectionReceipt->refreshRows();
}

void ProfilView::viewDeactivated()
{
    setListening(false);
}

// Registers for the friends' refresh event between activation and deactivation only. The early
// return keeps registrations paired: two activations in a row add the listener once.
void ProfilView::setListening(bool listening)
{
    if (_listening == listening)
        return;
    _listening = listening;
    XEventDispatcher *bus = Orvane::eventDispatcher();
    if (listening)
        bus->addEventListener(AppEvents::EVENT_REFRESH_LIST_FRIENDS, XListener(this, &ProfilView::onRefresh));
    else
        bus->removeEventListener(AppEvents::EVENT_REFRESH_LIST_FRIENDS, XListener(this, &ProfilView::onRefresh));
    emit listeningChanged();
}

void ProfilView::onRefresh()
{
    reloadLists();
}

void ProfilView::start()
{
    // Without a service _started stays false, so a later call can still do the first load.
    if (_started || !Orvane::dms())
        return;
    _started = true;
    reloadLists();
    // Sent together; each answer fills its own line.
    loadMeta(Date, META_DATE);
    loadMeta(Adresse, META_ADRESSE);
    loadMeta(Sexe, META_SEXE);
    loadAvatar();
}

// Fills one line from a stored meta of the signed-in member. The touched test runs when the answer
// comes, not when it is asked for, so a line opened or saved in between keeps the member's text.
void ProfilView::loadMeta(int line, const QString &metaName)
{
    QPointer<ProfilView> self(this);
    Orvane::dms()->user()->getMetaValue(metaName, -1, [self, line](const XUserMetaVoPtr &meta) {
        // No record: the member has no such meta, and the line stays empty.
        if (!self || !meta || self->_lines[line].touched)
            return;
        self->_lines[line].label = meta->meta_value();
        self->_lines[line].input = meta->meta_value();
        emit self->labelsChanged();
        emit self->inputsChanged();
    });
}

// Takes two steps, the meta naming the file and then the picture itself. _avatarTouched is tested
// after each, because a photo can be picked during either wait.
void ProfilView::loadAvatar()
{
    QPointer<ProfilView> self(this);
    Orvane::dms()->user()->getMetaValue(XUserVo::META_AVATAR, -1, [self](const XUserMetaVoPtr &meta) {
        if (!self || !meta || meta->meta_file().isEmpty() || self->_avatarTouched)
            return;
        const QString url = XHttpDms::getMediaFileUrl(meta->meta_file());
        PictureLoader::instance()->load(url, self, [self, url](bool loaded) {
            // A photo picked meanwhile is the newer one.
            if (!self || !loaded || self->_avatarTouched)
                return;
            self->_avatarSource = PictureLoader::sourceFor(url, true);
            emit self->avatarChanged();
        });
    });
}

void ProfilView::reloadLists()
{
    XDms *dms = Orvane::dms();
    if (!dms)
        return;
    // Answers carry the number they were asked under. If reload 2 starts while 1 is pending, the
    // answer to 1 finds _reload at 2 and is ignored.
    ++_reload;
    // What a refusal brings back: the rows shown before, not another query's.
    if (!_loadingReceipts)
        _previousReceipts = _collectionReceipt->nodes();
    // The friends' list stays empty through both phases of a reload, so its rows are kept only
    // when neither is running. A reload during the friends' phase keeps the recipes just received,
    // but leaves the friends saved earlier alone: saving now would replace them with an empty
    // list.
    if (!_loadingFriends && !_loadingReceipts)
        _previousFriends = _collectionFriends->friends();
    _collectionReceipt->clear();
    _collectionFriends->clear();
    setMessage({});
    // Friends count as loading although they are asked for only after the recipes: their list is
    // already empty, and onRequestLost() and a new reload must know that.
    setLoading(true, true);

    XNodeGetParams params(AppDatas::CONTEXT_RECEIPTS);
    params.setUserId(dms->user()->id());
    QPointer<ProfilView> self(this);
    const int reload = _reload;
    dms->node()->query(params, [self, reload](const std::optional<QList<XNodeVoPtr>> &nodes) {
        if (self && self->_reload == reload)
            self->onReceipts(nodes);
    });
}

void ProfilView::onReceipts(const std::optional<QList<XNodeVoPtr>> &nodes)
{
    if (nodes) {
        _collectionReceipt->replace(*nodes);
    } else {
        _collectionReceipt->replace(_previousReceipts);
        setMessage(text("profil_receipts_error"));
    }
    _previousReceipts.clear();
    // The flags change before the friends are asked for, so that the friends' answer is the last
    // to set them. The friends are asked for even when the recipes were refused.
    setLoading(false, true);
    askFriends();
}

// Second half of a reload: it keeps the number reloadLists() gave instead of taking a new one, so
// a newer reload cancels both halves.
void ProfilView::askFriends()
{
    QPointer<ProfilView> self(this);
    const int reload = _reload;
    Orvane::dms()->user()->queryFriends(-1, [self, reload](const std::optional<QList<XFriendVoPtr>> &friends) {
        if (self && self->_reload == reload)
            self->onFriends(friends);
    });
}

void ProfilView::onFriends(const std::optional<QList<XFriendVoPtr>> &friends)
{
    if (friends) {
        _collectionFriends->replace(*friends);
    } else {
        _collectionFriends->replace(_previousFriends);
        // The recipes' message, if any, says enough.
        if (_message.isEmpty())
            setMessage(text("profil_friends_error"));
    }
    _previousFriends.clear();
    setLoading(false, false);
}

void ProfilView::onRequestLost()
{
    // With nothing loading, the kept rows have already been cleared, and putting them back would
    // empty the friends' list.
    if (!busy())
        return;
    // The request that would have refilled the lists has no answer coming: the rows come back.
    // A later reload asks again.
    ++_reload;
    // In the friends' phase the recipes on screen are the fresh ones and _previousReceipts is
    // empty, so they are left as they are. The friends need restoring in either phase.
    if (_loadingReceipts)
        _collectionReceipt->replace(_previousReceipts);
    _collectionFriends->replace(_previousFriends);
    _previousReceipts.clear();
    _previousFriends.clear();
    setLoading(false, false);
}

void ProfilView::setLoading(bool receipts, bool friends)
{
    if (_loadingReceipts == receipts && _loadingFriends == friends)
        return;
    _loadingReceipts = receipts;
    _loadingFriends = friends;
    emit busyChanged();
}

void ProfilView::setMessage(const QString &message)
{
    if (_message == message)
        return;
    _message = message;
    emit messageChanged();
}

void ProfilView::setState(const QString &state)
{
    if (_state == state)
        return;
    _state = state;
    emit currentStateChanged();
}

void ProfilView::showReceipts()
{
    setState(STATE_RECEIPTS);
}

void ProfilView::showFriends()
{
    setState(STATE_FRIENDS);
}

// Gives the index into _lines, or -1 for an unknown name. The order of the names must match
// Nicename, Password, Date, Adresse and Sexe, which saveLine() uses as cases.
int ProfilView::lineOf(const QString &name)
{
    static const QStringList names{LINE_NICENAME, LINE_PASSWORD, LINE_DATE, LINE_ADRESSE, LINE_SEXE};
    return int(names.indexOf(name));
}

// Changes the typed value only; the label follows in saveLine().
void ProfilView::setInput(int line, const QString &text)
{
    if (_lines[line].input == text)
        return;
    _lines[line].input = text;
    emit inputsChanged();
}

void ProfilView::setEditing(const QString &line)
{
    if (_editing == line)
        return;
    _editing = line;
    emit editingChanged();
}

void ProfilView::editLine(const QString &line)
{
    const int index = lineOf(line);
    if (index < 0)
        return;
    // Marked on opening rather than on saving, so that a meta still on its way cannot replace the
    // text under the member's fingers.
    _lines[index].touched = true;
    // Only one line at a time; the one left is not saved.
    setEditing(line);
}

void ProfilView::saveLine(const QString &line)
{
    const int index = lineOf(line);
    // Closed before anything is saved: savePassword() may open the line again, and
    // onPasswordAnswer() does so only if no line is being edited by then.
    setEditing({});
    XDms *dms = Orvane::dms();
    if (index < 0 || !dms)
        return;
    Detail &detail = _lines[index];
    detail.touched = true;
    const QString value = detail.input;
    XDmsUser *user = dms->user();
    switch (index) {
    case Nicename:
        detail.label = value;
        user->setNicenameValue(value);
        user->setNicename(value);
        break;
    case Password:
        // The password has no label to update, so this case leaves before labelsChanged().
        savePassword(value);
        return;
    case Date:
    case Adresse:
    case Sexe: {
        // Indexed by line like _lines; the two empty entries stand for Nicename and Password, so
        // that index 2, Date, gives META_DATE.
        static const QStringList metas{QString(), QString(), META_DATE, META_ADRESSE, META_SEXE};
        detail.label = value;
        user->setMetaValue(metas.at(index), value, QString(), -1, [](const QVariant &) {});
        break;
    }
    default:
        return;
    }
    emit labelsChanged();
}

// The member must type the current password when the service holds none, or when the held one was
// refused. The refusal lasts until a change succeeds.
bool ProfilView::needsCurrentPassword() const
{
    XDms *dms = Orvane::dms();
    return _heldPasswordRefused || !dms || dms->user()->password().isEmpty();
}

void ProfilView::setInputCurrentPassword(const QString &text)
{
    if (_currentPassword == text)
        return;
    _currentPassword = text;
    emit inputsChanged();
}

void ProfilView::savePassword(const QString &password)
{
    // An empty password would lock the member out at the next sign-in.
    if (password.isEmpty()) {
        setMessage(text("profil_password_empty"));
        return;
    }
    // Noted now and handed to the answer, because the held password may have changed by then and
    // needsCurrentPassword() could say something else.
    const bool asked = needsCurrentPassword();
    if (asked && _currentPassword.isEmpty()) {
        setMessage(text("profil_password_current_empty"));
        // saveLine() has just closed the line; it opens again so the member can fill in the
        // missing current password.
        setEditing(LINE_PASSWORD);
        return;
    }
    QPointer<ProfilView> self(this);
    // The user service keeps the new password once the service took it; the saved sign-in
    // options keep the previous one.
    Orvane::dms()->user()->setPassword(
        password,
        [self, password, asked](const QVariant &answer) {
            if (self)
                self->onPasswordAnswer(answer, password, asked);
        },
        asked ? _currentPassword : QString());
}

void ProfilView::onPasswordAnswer(const QVariant &answer, const QString &password, bool wasAsked)
{
    // By now the user service holds the new password if the service took it.
    const double status = XResultVo(answer).status();
    if (status == XResultVo::STATUS_OK) {
        _heldPasswordRefused = false;
        setInputCurrentPassword({});
        // Text typed since the request left differs from the password sent and stays in the field.
        if (_lines[Password].input == password)
            setInput(Password, {});
        // What an earlier try of this line said no longer holds.
        for (const char *key : {"profil_password_empty", "profil_password_current_empty", "profil_password_refused", "toomanyattempts",
                                "profil_password_failed"}) {
            // Only messages about the password are cleared; one about the recipes, for instance,
            // stays.
            if (_message == text(key))
                setMessage({});
        }
    } else {
        if (status == XResultVo::STATUS_WRONG_CURRENT_PASSWORD) {
            // From here needsCurrentPassword() returns true, so the next try sends what the member
            // types instead of relying on the held password.
            _heldPasswordRefused = true;
            setInputCurrentPassword({});
            setMessage(text("profil_password_refused"));
        } else if (status == XResultVo::STATUS_TOO_MANY_ATTEMPTS) {
            setMessage(text("toomanyattempts"));
        } else {
            setMessage(text("profil_password_failed"));
        }
        // Open again, with what was typed, unless the member went on to another line.
        if (_editing.isEmpty())
            setEditing(LINE_PASSWORD);
    }
    // Compared with the state when the request left. A held password that is refused goes from
    // false to true; a typed one that is accepted goes from true to false once the service holds
    // the new password.
    if (wasAsked != needsCurrentPassword())
        emit needsCurrentPasswordChanged();
}

bool ProfilView::galleryAvailable() const
{
    return available(Platform::gallery());
}

bool ProfilView::cameraAvailable() const
{
    return available(Platform::camera());
}

void ProfilView::pickFromGallery()
{
    pick(Platform::gallery());
}

void ProfilView::pickFromCamera()
{
    pick(Platform::camera());
}

void ProfilView::pick(PhotoPicker *picker)
{
    if (!available(picker))
        return;
    PhotoPickReply *reply = picker->pick();
    if (!reply)
        return;
    _pickReply = reply;
    // An earlier pick may have turned the indicator on, and its end will now be ignored, so it is
    // turned off here.
    setPictureLoading(false);
    QPointer<ProfilView> self(this);
    // Guards against a reply deleted before its signal is handled, and tells this pick from a
    // later one.
    QPointer<PhotoPickReply> answer(reply);
    connect(reply, &PhotoPickReply::decodingStarted, this, [self, answer] {
        if (self && answer && self->_pickReply == answer)
            self->setPictureLoading(true);
    });
    connect(reply, &PhotoPickReply::finished, this, [self, answer](bool success, const QImage &picture) {
        // A pick the member made again meanwhile is the one that counts.
        if (!self || !answer || self->_pickReply != answer)
            return;
        self->_pickReply.clear();
        self->setPictureLoading(false);
        self->onPicked(success, picture, answer->unreadable());
    });
}

void ProfilView::setPictureLoading(bool loading)
{
    if (_pictureLoading == loading)
        return;
    _pictureLoading = loading;
    emit pictureLoadingChanged();
}

void ProfilView::onPicked(bool success, const QImage &picture, bool unreadable)
{
    // Tested before the cancel case, which would otherwise swallow it without a message.
    if (unreadable) {
        setMessage(text("profil_photo_unreadable"));
        return;
    }
    // A cancel changes nothing.
    if (!success || picture.isNull())
        return;
    XDms *dms = Orvane::dms();
    if (!dms)
        return;
    setMessage({});
    // Set before the upload, so that an avatar still being fetched by loadAvatar() cannot replace
    // this photo.
    _avatarTouched = true;
    _picture = AppDatas::resizeImage(picture);
    // A new key for each photo: the image provider's address changes, so QML shows it.
    _pictureKey = QStringLiteral("kelvaro-local:profile/%1").arg(++_pictureSerial);
    // The picture must be in the cache under its key before avatarChanged() makes QML read the new
    // source. The photo shows at once, without waiting for the upload.
    AppDatas::cache.insert(_pictureKey, _picture);
    _avatarSource = PictureLoader::sourceFor(_pictureKey, true);
    emit avatarChanged();
    dms->user()->setMetaValue(XUserVo::META_AVATAR, QString(), XBitmapUtils::pictureToJPGBytes(_picture, JPEG_QUALITY),
                              -1, [](const QVariant &) {});
}

// This button and the two below only dispatch an application event; opening the screens and
// signing out are left to its listeners.
void ProfilView::addRecipe()
{
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_SHOW_ADD_RECEIPT);
}

void ProfilView::addFriends()
{
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_SHOW_SEARCH);
}

void ProfilView::logout()
{
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_LOGOUT);
}

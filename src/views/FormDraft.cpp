#include "views/FormDraft.h"

#include "appdatas/DraftStore.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "views/BaseView.h"

#include <QJsonObject>

namespace {

const QByteArray FAULT_TAG = QByteArrayLiteral("draftFault");
constexpr int PREVIEW_CHARS = 90;

bool blank(const QVariantMap &fields)
{
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (it->typeId() == QMetaType::QString && !it->toString().trimmed().isEmpty())
            return false;
    }
    return true;
}

} // namespace

FormDraft::FormDraft(QObject *parent) : QObject(parent)
{
    _pause.setSingleShot(true);
    _maxWait.setSingleShot(true);
    connect(&_pause, &QTimer::timeout, this, &FormDraft::flush);
    connect(&_maxWait, &QTimer::timeout, this, &FormDraft::flush);
    // The connection screen is about to cover the form, and a new sign-in to end it.
    Orvane::eventDispatcher()->addEventListener(XDms::ON_FAULT, XListener(this, FAULT_TAG, [this] { flush(); }));
    // A form covered by another screen may never come back on top.
    if (auto *view = qobject_cast<BaseView *>(parent))
        connect(view, &BaseView::deactivated, this, &FormDraft::flush);
}

FormDraft::~FormDraft()
{
    flush();
    Orvane::eventDispatcher()->removeEventListener(XDms::ON_FAULT, XListener(this, FAULT_TAG, [] {}));
}

QVariantMap FormDraft::normalised(const QVariantMap &fields)
{
    return QJsonObject::fromVariantMap(fields).toVariantMap();
}

void FormDraft::open(const QString &form, const QVariantMap &opening)
{
    flush();
    setOffered(false);
    const XDms *dms = Orvane::dms();
    // Without a member there is nobody to keep a draft for.
    _member = dms && dms->user() ? dms->user()->id() : -1;
    _form = form;
    _opening = normalised(opening);
    _fields = _opening;
    _photo = QImage();
    _photoChanged = false;
    _photoPicked = false;
    _dirty = false;
    if (!isOpen())
        return;

    DraftStore &store = DraftStore::shared();
    reportStore(false);
    const DraftStore::Draft *draft = store.find(_member, _form);
    if (!draft)
        return;
    const QImage photo = store.photo(*draft);
    if (draft->fields == _opening && photo.isNull()) {
        // Nothing in it that the form does not show already.
        store.remove(_member, _form);
        return;
    }
    _offeredFields = draft->fields;
    _offeredPhoto = photo;
    setOffered(true);
}

void FormDraft::update(const QVariantMap &fields)
{
    _fields = normalised(fields);
    if (!isOpen() || _offered)
        return;
    _dirty = true;
    schedule();
}

void FormDraft::updatePhoto(const QImage &photo)
{
    _photo = photo;
    _photoChanged = true;
    _photoPicked = !photo.isNull();
    if (!isOpen() || _offered)
        return;
    _dirty = true;
    schedule();
}

void FormDraft::schedule()
{
    _pause.start(PAUSE_MS);
    if (!_maxWait.isActive())
        _maxWait.start(MAX_WAIT_MS);
}

bool FormDraft::worthKeeping() const
{
    return _photoPicked || (_fields != _opening && !blank(_fields));
}

void FormDraft::flush()
{
    _pause.stop();
    _maxWait.stop();
    if (!_dirty || !isOpen() || _offered)
        return;
    DraftStore &store = DraftStore::shared();
    bool written = false;
    if (worthKeeping()) {
        written = store.save(_member, _form, _fields, _photoChanged, _photo);
        if (written)
            _photoChanged = false;
    } else {
        written = store.remove(_member, _form);
    }
    // Not written: tried again at the next change, and the member is told.
    _dirty = !written;
    reportStore(true);
}

void FormDraft::sent(const QVariantMap &sentFields)
{
    if (!isOpen() || _offered)
        return;
    // What the member typed while it was on its way is the next draft.
    if (_fields != normalised(sentFields)) {
        flush();
        return;
    }
    _pause.stop();
    _maxWait.stop();
    _dirty = !DraftStore::shared().remove(_member, _form);
    reportStore(true);
    // From now on, only what differs from what was sent is a draft; the photo still on the form
    // goes with any later one.
    _opening = _fields;
    _photoPicked = false;
    _photoChanged = !_photo.isNull();
}

void FormDraft::drop()
{
    if (!isOpen())
        return;
    if (_offered) {
        discard();
        return;
    }
    _pause.stop();
    _maxWait.stop();
    _dirty = !DraftStore::shared().remove(_member, _form);
    reportStore(true);
    _opening = _fields;
    _photo = QImage();
    _photoPicked = false;
    _photoChanged = false;
}

void FormDraft::resume()
{
    if (!_offered)
        return;
    const QVariantMap fields = _offeredFields;
    const QImage photo = _offeredPhoto;
    setOffered(false);
    emit resumed(fields, photo);
    // The form shows the draft as it is kept: nothing to write until the member changes it.
    _pause.stop();
    _maxWait.stop();
    _fields = fields;
    _photo = photo;
    _photoPicked = !photo.isNull();
    _photoChanged = false;
    _dirty = false;
}

void FormDraft::discard()
{
    if (!_offered)
        return;
    setOffered(false);
    DraftStore::shared().remove(_member, _form);
    reportStore(true);
    // Anything the form shows beyond what it opened with is kept as usual.
    if (worthKeeping()) {
        _dirty = true;
        schedule();
    }
}

void FormDraft::setOffered(bool offered)
{
    if (!offered) {
        _offeredFields.clear();
        _offeredPhoto = QImage();
    }
    if (_offered == offered)
        return;
    _offered = offered;
    emit offeredChanged();
}

QString FormDraft::preview() const
{
    if (!_offered)
        return {};
    // The title when there is one, else the text: the words that tell one draft from another.
    for (const char *name : {"title", "content", "text"}) {
        const QString value = _offeredFields.value(QString::fromLatin1(name)).toString().simplified();
        if (value.isEmpty())
            continue;
        if (value.size() <= PREVIEW_CHARS)
            return value;
        int cut = PREVIEW_CHARS - 1;
        if (cut > 0 && value.at(cut - 1).isHighSurrogate())
            --cut;
        return value.left(cut) + QChar(0x2026);
    }
    return {};
}

void FormDraft::clearNotice()
{
    setNotice({});
}

void FormDraft::setNotice(const QString &notice)
{
    if (_notice == notice)
        return;
    _notice = notice;
    emit noticeChanged();
}

void FormDraft::reportStore(bool wrote)
{
    DraftStore &store = DraftStore::shared();
    switch (store.problem()) {
    case DraftStore::Problem::None:
        // A write that went well ends the notice of one that did not.
        if (wrote)
            setNotice({});
        break;
    case DraftStore::Problem::Damaged:
        setNotice(store.problemText());
        store.acknowledge();
        break;
    case DraftStore::Problem::Unreadable:
        setNotice(store.problemText());
        break;
    case DraftStore::Problem::WriteFailed:
        if (wrote)
            setNotice(store.problemText());
        break;
    }
}

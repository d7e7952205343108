/*
 * Ties one QML dialog to the desktop gallery. setDialog() registers the link as the gallery's file
 * chooser, open() notes the focused item and shows the dialog, and choose() or cancel() passes on
 * the answer and then restores that focus. The pointers are guarded, so each step checks that its
 * object still exists.
 */
#include "views/GalleryLink.h"

#include "platform/Platform.h"
#include "platform/desktop/DesktopGalleryPicker.h"
#include "views/Lang.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>

namespace {

QString text(const char *key)
{
    return Lang::instance()->r(QString::fromUtf8(key));
}

} // namespace

GalleryLink::GalleryLink(QObject *parent) : QObject(parent) {}

GalleryLink::~GalleryLink()
{
    release();
}

void GalleryLink::release()
{
    // Unregisters only while this link is still the chooser, so that one set since by another
    // owner stays in place.
    if (_gallery && _gallery->fileChooser() == this)
        _gallery->setFileChooser(nullptr);
    _gallery.clear();
}

void GalleryLink::setDialog(QObject *dialog)
{
    if (dialog == _dialog)
        return;
    release();
    _dialog = dialog;
    // Without a dialog there is nothing to show: the gallery says it is not available.
    if (_dialog) {
        // The cast gives null for any other kind of gallery, and the link then stays unregistered.
        _gallery = qobject_cast<DesktopGalleryPicker *>(Platform::gallery());
        if (_gallery)
            _gallery->setFileChooser(this);
        connect(_dialog, &QObject::destroyed, this, &GalleryLink::release);
    }
    emit dialogChanged();
}

QString GalleryLink::title() const
{
    return text("gallery_title");
}

QString GalleryLink::acceptLabel() const
{
    return text("gallery_accept");
}

QString GalleryLink::rejectLabel() const
{
    return text("gallery_cancel");
}

QString GalleryLink::nameFilter() const
{
    return text("gallery_filter") + QStringLiteral(" (") + DesktopGalleryPicker::pictureGlobs().join(QLatin1Char(' '))
           + QLatin1Char(')');
}

QUrl GalleryLink::startFolder() const
{
    // The platform may name no pictures folder, or one that does not exist; both cases lead to the
    // home folder.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QUrl::fromLocalFile(!pictures.isEmpty() && QDir(pictures).exists() ? pictures : QDir::homePath());
}

void GalleryLink::open()
{
    if (!_dialog) {
        // The gallery still gets an answer when there is no dialog to show.
        cancel();
        return;
    }
    // The language file may have loaded since the window was built.
    emit textsChanged();
    auto *window = qobject_cast<QQuickWindow *>(_dialog->property("parentWindow").value<QWindow *>());
    _focusBefore = window ? window->activeFocusItem() : nullptr;
    // Called by name, since the dialog is known here only as a QObject.
    QMetaObject::invokeMethod(_dialog, "open");
}

void GalleryLink::choose(const QUrl &file)
{
    if (_gallery)
        _gallery->answerFile(file);
    restoreFocus();
}

void GalleryLink::cancel()
{
    if (_gallery)
        _gallery->cancelFile();
    restoreFocus();
}

void GalleryLink::restoreFocus()
{
    // Once the dialog has finished closing, which hands the keys to the window itself: a
    // keyboard user would otherwise be left nowhere.
    QTimer::singleShot(0, this, [this] {
        // The item may have been destroyed, hidden or taken out of its window while the dialog was
        // open.
        if (_focusBefore && _focusBefore->isVisible() && _focusBefore->window())
            _focusBefore->forceActiveFocus(Qt::PopupFocusReason);
        _focusBefore.clear();
    });
}

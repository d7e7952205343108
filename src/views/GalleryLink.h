#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class DesktopGalleryPicker;
class QQuickItem;

// Hands the window's file dialog (GalleryDialog.qml) to the desktop's gallery, so that the
// photo buttons of the publishing form and of the profile open it: the link is the gallery's
// file chooser, opens the dialog with its texts fresh, and gives the dialog's answer back
// through choose() and cancel(). When the gallery in use is not the desktop's (a phone's
// picker, a test's fake), the link does nothing and the dialog is never shown.
class GalleryLink : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The FileDialog the gallery opens.
    Q_PROPERTY(QObject *dialog READ dialog WRITE setDialog NOTIFY dialogChanged)
    // The dialog's texts, read from the language file each time it opens.
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString acceptLabel READ acceptLabel NOTIFY textsChanged)
    Q_PROPERTY(QString rejectLabel READ rejectLabel NOTIFY textsChanged)
    // The dialog's one filter: "Photos (*.jpg *.JPG ...)", the photo formats this device reads.
    Q_PROPERTY(QString nameFilter READ nameFilter NOTIFY textsChanged)
    // Where the dialog opens first: the member's pictures folder, else the home folder.
    Q_PROPERTY(QUrl startFolder READ startFolder CONSTANT)

public:
    explicit GalleryLink(QObject *parent = nullptr);
    ~GalleryLink() override;

    QObject *dialog() const { return _dialog; }
    void setDialog(QObject *dialog);
    QString title() const;
    QString acceptLabel() const;
    QString rejectLabel() const;
    QString nameFilter() const;
    QUrl startFolder() const;

    // The gallery's pick: shows the dialog.
    Q_INVOKABLE void open();
    // The dialog accepted `file`; it is read off the GUI thread. Both give the keys back to
    // the control that had them before the dialog opened (the photo button).
    Q_INVOKABLE void choose(const QUrl &file);
    // The dialog was closed without a choice.
    Q_INVOKABLE void cancel();

signals:
    void dialogChanged();
    void textsChanged();

private:
    void release();
    void restoreFocus();

    QPointer<QObject> _dialog;
    QPointer<DesktopGalleryPicker> _gallery;
    QPointer<QQuickItem> _focusBefore;
};

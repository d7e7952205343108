#pragma once

#include "appdatas/PictureCache.h"
#include "appdatas/vo/OptionsVo.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// State that outlives a screen: content aliases and scopes, the banner's room, the count of
// new timeline entries, the picture cache and the saved sign-in options. Everything is
// static; the one instance exists so that QML can bind to pubHeight and notifications.
// It is owned by C++ and lives for the whole run.
class AppDatas : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal pubHeight READ pubHeight WRITE setPubHeight NOTIFY pubHeightChanged)
    Q_PROPERTY(int notifications READ notifications WRITE setNotifications NOTIFY notificationsChanged)

public:
    static inline const QString CONTEXT_NEWS = QStringLiteral("NEWS");
    static inline const QString CONTEXT_RECEIPTS = QStringLiteral("RECEIPTS");
    static inline const QString SCOPE_ADMIN = QStringLiteral("0");
    static inline const QString SCOPE_PUBLIC = QStringLiteral("1");
    static inline const QString SCOPE_FRIENDS = QStringLiteral("2");

    // Longer side of an uploaded photo, and the other side of its box.
    static constexpr int UPLOAD_LIMIT = 800;
    static constexpr int UPLOAD_BOUND = 600;

    static inline OptionsVo options;
    static inline PictureCache cache;

    static AppDatas *instance();
    // For the QML engine: the same instance, kept under C++ ownership.
    static AppDatas *create(QQmlEngine *, QJSEngine *);

    // Height of the banner in design units.
    static qreal pubHeight();
    static void setPubHeight(qreal height);
    // New timeline entries of the signed-in member.
    static int notifications();
    static void setNotifications(int count);

    // Reads "kelvaro.ini" into options. A missing or empty file changes nothing; a file that
    // cannot be read back (not Base64, another key, not a text form) gives empty options.
    static void loadOptions();
    // Writes options to "kelvaro.ini" (owner read/write only), through a temporary file that
    // replaces the old one only once complete. False when it could not be written.
    static bool saveOptions();
    // On signing out: the saved e-mail stays for the next sign-in and the password goes, so that
    // whoever picks up a shared device next types it again. A file without a password is left as
    // it is (none is written). False when it could not be written.
    static bool forgetPassword();

    // The application's private storage; setStorageDirectory("") goes back to it.
    static QString storageDirectory();
    static void setStorageDirectory(const QString &directory);
    static QString optionsFilePath();
    // The options file key of this build.
    static QString optionsKey();

    // A photo brought to upload size: longer side down to 800 when above it; squares and
    // photos within 800 come back unchanged.
    static QImage resizeImage(const QImage &picture);

signals:
    void pubHeightChanged();
    void notificationsChanged();

private:
    explicit AppDatas(QObject *parent = nullptr);

    qreal m_pubHeight = 0;
    int m_notifications = 0;
};

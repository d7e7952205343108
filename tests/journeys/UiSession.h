#pragma once

// The real window of the application for a UI test: Main.qml loaded offscreen at a phone's size
// against the real service (started here with its demo community), and the gestures a member makes
// on it: taps at an item's centre, text typed key by key, presses through the accessibility
// interface as a screen reader makes them, sign-in, screenshots. A test object holds one session,
// calls setUp() from initTestCase(), installFakes() from init() and tearDown() from cleanup().
//
// The helpers fail the running test through QVERIFY and friends, so they return nothing; the few
// that look something up return null when it is not there.

#include "ServiceProcess.h"
#include "ShownKeys.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "appdatas/DraftStore.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/commun/http/XHttp.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAnalyticsService.h"
#include "platform/fake/FakeNotificationService.h"
#include "views/BaseView.h"
#include "views/ViewNavigator.h"
#include "views/navigators/Navigators.h"

#include <QAccessible>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <functional>
#include <memory>

class UiSession
{
public:
    // The demo community's members all share this password.
    static inline const QString DEMO_PASSWORD = QStringLiteral("kelvaro-demo");

    ~UiSession() { closeWindow(); }

    // A phone's window instead: the whole screen, at the scale the screen itself asks for.
    bool wholeScreen = false;

    // Once per test program: the service, the private storage, the fonts, the screenshot folder.
    void setUp()
    {
        QVERIFY2(_service.start({QStringLiteral("--demo")}), qPrintable(_service.log()));
        AppDatas::setStorageDirectory(_storage.path());
        Root::installFonts();
        _shots = qEnvironmentVariable("KELVARO_SCREENSHOTS");
        if (!_shots.isEmpty())
            QDir().mkpath(_shots);
    }

    // Before each test: no desktop notification bus in a test; no Facebook on a desktop.
    void installFakes()
    {
        _notifications = std::make_unique<FakeNotificationService>();
        _analytics = std::make_unique<FakeAnalyticsService>();
        Platform::setNotifications(_notifications.get());
        Platform::setAnalytics(_analytics.get());
    }

    // After each test: the window goes, then the kit's and the platform's state with it, and the
    // drafts the test left, which the next one's forms would offer back.
    void tearDown()
    {
        closeWindow();
        QTest::qWait(50);
        QFile::remove(QDir(_storage.path()).filePath(DraftStore::FileName));
        QDir(QDir(_storage.path()).filePath(DraftStore::PhotoFolder)).removeRecursively();
        Orvane::reset();
        Orvane::eventDispatcher()->removeEventListeners();
        Platform::reset();
    }

    // Main.qml from the start screen, at 480×800 with one pixel per design unit (the size of
    // the screenshots), or over the whole screen with wholeScreen, exposed and active. The service URL is the caller's (Root::setServiceUrl).
    void openWindow()
    {
        _engine = std::make_unique<QQmlApplicationEngine>();
        _engine->addImportPath(QStringLiteral("qrc:/"));
        _engine->setInitialProperties({{QStringLiteral("firstView"), QStringLiteral("StartView")}});
        _engine->load(QUrl(QStringLiteral("qrc:/Kelvaro/Main.qml")));
        QCOMPARE(_engine->rootObjects().size(), 1);
        _window = qobject_cast<QQuickWindow *>(_engine->rootObjects().first());
        QVERIFY(_window);
        _root = Root::instance();
        QVERIFY(_root);
        if (wholeScreen) {
            _window->resize(_window->screen()->size());
        } else {
            _root->setDp(1);
            _window->resize(480, 800);
        }
        QVERIFY(QTest::qWaitForWindowExposed(_window));
        _window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(_window));
    }

    // The window against this session's service, once the handshake led to the connection screen.
    void openOnConnection()
    {
        Root::setServiceUrl(_service.baseUrl());
        openWindow();
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(currentName(), QStringLiteral("connectionView"), 10000);
    }

    // Signed in through the connection screen's fields, as a member does; the navigator opens.
    void signInThroughWindow(const QString &username, const QString &password = DEMO_PASSWORD)
    {
        openOnConnection();
        if (QTest::currentTestFailed())
            return;
        tap(QStringLiteral("btnLogin"));
        type(QStringLiteral("username"), username);
        type(QStringLiteral("password"), password);
        tap(QStringLiteral("btnSubmitLogin"));
        QTRY_COMPARE_WITH_TIMEOUT(currentName(), QStringLiteral("navigators"), 10000);
        QVERIFY(navigators() && navigators()->stack());
        QTRY_VERIFY(navigators()->stack()->currentView());
    }

    // Signed in through the kit once the handshake is done, then the main navigator put in the
    // connection screen's place: for tests whose subject is a screen behind the sign-in.
    void signInThroughKit(const QString &username, const QString &password = DEMO_PASSWORD)
    {
        openOnConnection();
        if (QTest::currentTestFailed())
            return;
        XUserVoPtr user;
        bool answered = false;
        Orvane::dms()->user()->login(username, password, [&](const XUserVoPtr &u) {
            user = u;
            answered = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        QVERIFY(user && user->status() == 0);
        QVERIFY(_root->replaceAll(QStringLiteral("Navigators")));
        QVERIFY(navigators() && navigators()->stack());
        QTRY_VERIFY(navigators()->stack()->currentView());
    }

    ServiceProcess &service() { return _service; }
    QQuickWindow *window() const { return _window; }
    Root *root() const { return _root; }
    BaseView *currentView() const { return _root ? _root->currentView() : nullptr; }
    QString currentName() const { return currentView() ? currentView()->objectName() : QString(); }
    Navigators *navigators() const { return qobject_cast<Navigators *>(currentView()); }
    // The screen on top of the navigator's stack, or null outside the navigator.
    BaseView *currentScreen() const
    {
        Navigators *nav = navigators();
        return nav && nav->stack() ? nav->stack()->currentView() : nullptr;
    }

    // The item named `name` in what the member sees: the navigator's top screen, then its frame;
    // outside the navigator, Root's current view.
    QQuickItem *find(const QString &name) const
    {
        if (QQuickItem *inScreen = findIn(currentScreen(), name))
            return inScreen;
        return findIn(currentView(), name);
    }
    static QQuickItem *findIn(QObject *scope, const QString &name)
    {
        return scope ? scope->findChild<QQuickItem *>(name) : nullptr;
    }

    // A shown item of the item tree under `root` (list rows and headers are not QObject children).
    static QQuickItem *findShown(QQuickItem *root, const QString &name)
    {
        if (!root)
            return nullptr;
        if (root->objectName() == name && root->isVisible())
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = findShown(child, name))
                return found;
        }
        return nullptr;
    }
    // As findShown, waiting for it (a pushed screen is shown once its transition ran).
    static QQuickItem *waitShown(QQuickItem *root, const QString &name)
    {
        QQuickItem *found = nullptr;
        if (!QTest::qWaitFor([&] { return (found = findShown(root, name)) != nullptr; }, 5000))
            qWarning("%s is not shown", qPrintable(name));
        return found;
    }

    // The shown row of `list` at `index`, of type Row (rows hang from the list's content item).
    template <class Row> static Row *rowAt(QQuickItem *list, int index)
    {
        auto *rows = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
        for (QQuickItem *item : rows ? rows->childItems() : QList<QQuickItem *>()) {
            auto *row = qobject_cast<Row *>(item);
            if (row && row->isVisible() && row->property("index").toInt() == index)
                return row;
        }
        return nullptr;
    }
    // The list scrolled until the row at `index` is in view, then that row.
    template <class Row> static Row *scrollToRow(QQuickItem *list, int index)
    {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 3)); // ListView.Contain
        Row *found = nullptr;
        if (!QTest::qWaitFor([&] { return (found = rowAt<Row>(list, index)) != nullptr; }))
            qWarning("row %d is not shown", index);
        return found;
    }
    // The first shown row of `list` of type Row that `match` accepts.
    template <class Row, class Match> static Row *rowWhere(QQuickItem *list, Match match)
    {
        auto *rows = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
        for (QQuickItem *item : rows ? rows->childItems() : QList<QQuickItem *>()) {
            auto *row = qobject_cast<Row *>(item);
            if (row && row->isVisible() && match(row))
                return row;
        }
        return nullptr;
    }

    // A tap at the item's centre once it is shown and enabled. In a scrolling form (the item
    // named "scroller") the item is brought into view first, as a member scrolls to it.
    void tap(QQuickItem *target)
    {
        QVERIFY(target);
        QTRY_VERIFY2(target->isVisible() && target->isEnabled(), qPrintable(target->objectName()));
        if (QQuickItem *scroller = find(QStringLiteral("scroller")); scroller && scroller->isAncestorOf(target)) {
            const QPointF inPage = target->mapToItem(scroller, QPointF(0, target->height() / 2));
            if (inPage.y() < 0 || inPage.y() > scroller->height()) {
                const qreal contentY = scroller->property("contentY").toReal();
                const qreal maxY = qMax<qreal>(0, scroller->property("contentHeight").toReal() - scroller->height());
                scroller->setProperty("contentY",
                                      qBound<qreal>(0, contentY + inPage.y() - scroller->height() / 2, maxY));
            }
        }
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        // A tap outside the window would touch nothing: say which item was out of reach.
        QVERIFY2(_window->contentItem()->contains(centre), qPrintable(target->objectName()));
        QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    void tap(const QString &name)
    {
        QQuickItem *target = find(name);
        QVERIFY2(target, qPrintable(name));
        tap(target);
    }
    void tapIn(QObject *scope, const QString &name)
    {
        QQuickItem *target = findIn(scope, name);
        QVERIFY2(target, qPrintable(name));
        tap(target);
    }

    // Keys for the focused item, one by one; characters without a key of their own come as text.
    void typeKeys(const QString &text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(_window, c.toLatin1());
            } else {
                QTest::sendKeyEvent(QTest::Press, _window, Qt::Key_unknown, QString(c), Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, _window, Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
        }
    }
    // The field tapped, focused, then `text` typed into it.
    void type(QQuickItem *field, const QString &text)
    {
        tap(field);
        QTRY_VERIFY(field->hasActiveFocus());
        typeKeys(text);
    }
    void type(const QString &field, const QString &text)
    {
        QQuickItem *target = find(field);
        QVERIFY2(target, qPrintable(field));
        type(target, text);
    }
    // Empties the focused field, as select-all then backspace does.
    void clearFocused()
    {
        QTest::keySequence(_window, QKeySequence::SelectAll);
        QTest::keyClick(_window, Qt::Key_Backspace);
    }

    // The name a screen reader reads for the item, empty without an interface.
    static QString accessibleName(QQuickItem *item)
    {
        QAccessibleInterface *node = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return node ? node->text(QAccessible::Name) : QString();
    }
    // Pressed through the accessibility interface, as a screen reader presses it: a button
    // named `expectedName`.
    static void press(QQuickItem *target, const QString &expectedName)
    {
        QVERIFY(target);
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(target);
        QVERIFY(node && node->actionInterface());
        QCOMPARE(node->role(), QAccessible::Button);
        QCOMPARE(node->text(QAccessible::Name), expectedName);
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }

    // The window's gallery dialog (Qt's own file dialog, drawn in the window offscreen), once a
    // photo button opened it: `folder` opened in it, the names it lists there given back in
    // `listed`, then the file `name` tapped and the dialog's accept button tapped.
    void chooseInGallery(const QString &folder, const QString &name, QStringList *listed = nullptr)
    {
        QObject *dialog = _window->findChild<QObject *>(QStringLiteral("galleryDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder));
        QQuickItem *files = waitShown(_window->contentItem(), QStringLiteral("fileDialogListView"));
        QVERIFY(files);
        // The folder is read on a thread of its own: wait for the file's row.
        QQuickItem *row = nullptr;
        QStringList names;
        const auto look = [&] {
            row = nullptr;
            names.clear();
            auto *rows = files->property("contentItem").value<QQuickItem *>();
            for (QQuickItem *item : rows ? rows->childItems() : QList<QQuickItem *>()) {
                const QVariant fileName = item->property("fileName");
                if (!item->isVisible() || !fileName.isValid())
                    continue;
                names << fileName.toString();
                if (fileName.toString() == name)
                    row = item;
            }
            return row != nullptr;
        };
        QVERIFY2(QTest::qWaitFor(look, 5000), qPrintable(names.join(QLatin1Char(','))));
        names.sort();
        if (listed)
            *listed = names;
        tap(row);
        tapGalleryButton(QStringLiteral("acceptLabel"));
    }
    // The gallery's dialog, open, closed by its reject button.
    void cancelGallery()
    {
        QObject *dialog = _window->findChild<QObject *>(QStringLiteral("galleryDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        tapGalleryButton(QStringLiteral("rejectLabel"));
    }
    // The dialog's own button that carries the label the application gave it as `labelProperty`.
    void tapGalleryButton(const QString &labelProperty)
    {
        QObject *dialog = _window->findChild<QObject *>(QStringLiteral("galleryDialog"));
        QVERIFY(dialog);
        const QString label = dialog->property(labelProperty.toLatin1().constData()).toString();
        QQuickItem *files = waitShown(_window->contentItem(), QStringLiteral("fileDialogListView"));
        QVERIFY(files);
        QQuickItem *button = nullptr;
        const std::function<void(QQuickItem *)> findButton = [&](QQuickItem *item) {
            if (item->inherits("QQuickAbstractButton") && item->isVisible() && item->property("text").toString() == label)
                button = item;
            for (QQuickItem *child : item->childItems())
                findButton(child);
        };
        findButton(files->parentItem());
        QVERIFY2(button, qPrintable(label));
        QTRY_VERIFY(button->isEnabled());
        tap(button);
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // Screenshots: only when KELVARO_SCREENSHOTS names a folder.
    bool wantsShots() const { return !_shots.isEmpty(); }
    // The window as drawn, once its animations settled. What it shows is checked as every
    // picture is, kept or not: no text in it is a key of the language file.
    QImage shot()
    {
        QTest::qWait(300);
        checkNoKeyShown();
        return _window->grabWindow();
    }
    // Fails the test, naming the screen and the texts, when a shown text is a language key.
    void checkNoKeyShown()
    {
        const QStringList keys = ShownKeys::in(_window->contentItem());
        const QString screen = currentScreen() ? currentScreen()->objectName() : currentName();
        QVERIFY2(keys.isEmpty(),
                 qPrintable(QStringLiteral("%1 shows a language key: %2").arg(screen, keys.join(QStringLiteral(", ")))));
    }
    // The window saved as `file`.
    void keep(const QString &file)
    {
        if (!wantsShots()) {
            checkNoKeyShown();
            return;
        }
        QVERIFY(shot().save(QDir(_shots).filePath(file)));
    }
    // Several shots side by side in one picture.
    void keep(const QString &file, const QList<QImage> &shots)
    {
        if (!wantsShots() || shots.isEmpty())
            return;
        const int gap = shots.size() > 1 ? 24 : 0;
        int width = -gap, height = 0;
        for (const QImage &s : shots) {
            width += s.width() + gap;
            height = qMax(height, s.height());
        }
        QImage sheet(width, height, QImage::Format_ARGB32);
        sheet.fill(Qt::transparent);
        QPainter painter(&sheet);
        int x = 0;
        for (const QImage &s : shots) {
            painter.drawImage(x, 0, s);
            x += s.width() + gap;
        }
        painter.end();
        QVERIFY(sheet.save(QDir(_shots).filePath(file)));
    }

    // One operation of the service as another device sends it (plain HTTP, its own session);
    // the answer as a plain record, invalid when none came.
    QVariant post(const QString &operation, const QList<QPair<QString, QString>> &vars, const QString &session = {})
    {
        QString url = _service.baseUrl() + QStringLiteral("services/") + operation + QStringLiteral(".xml?ac=1");
        if (!session.isEmpty())
            url += QStringLiteral("&session=") + session;
        QUrlQuery form;
        for (const auto &[name, value] : vars)
            form.addQueryItem(name, QString::fromUtf8(QUrl::toPercentEncoding(value)));
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        QNetworkReply *reply = _network.post(request, form.toString(QUrl::FullyEncoded).toUtf8());
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
            reply->abort(); // no answer: an empty body, an invalid record
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return XHttp::readAnswer(body);
    }
    // A member's session id from a plain "login", empty when refused.
    QString sessionOf(const QString &username, const QString &password = DEMO_PASSWORD)
    {
        return text(post(QStringLiteral("login"),
                         {{QStringLiteral("username"), username}, {QStringLiteral("password"), password}}),
                    QStringLiteral("session"));
    }
    // A leaf of an answer's record.
    static QString text(const QVariant &record, const QString &name) { return record.toMap().value(name).toString(); }
    // A repeated member of an answer's record as a list (one element comes as itself).
    static QVariantList listOf(const QVariant &record, const QString &name)
    {
        const QVariant value = record.toMap().value(name);
        return value.typeId() == QMetaType::QVariantList ? value.toList()
                                                         : (value.isValid() ? QVariantList{value} : QVariantList{});
    }

private:
    void closeWindow()
    {
        _engine.reset();
        _window = nullptr;
        _root = nullptr;
    }

    ServiceProcess _service;
    QTemporaryDir _storage;
    QNetworkAccessManager _network;
    std::unique_ptr<FakeNotificationService> _notifications;
    std::unique_ptr<FakeAnalyticsService> _analytics;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QQuickWindow *_window = nullptr;
    Root *_root = nullptr;
    QString _shots;
};

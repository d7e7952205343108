#pragma once

#include "views/BaseView.h"
#include "views/ViewNavigator.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlComponent;
class XEvent;

// The main screen of a signed-in member: a frame of buttons around an inner stack of feature
// screens. It routes the application events (AppEvents) to that stack, polls the member's
// timeline every 20 s and on navigation (the count feeds AppDatas.notifications and a local
// notification), and ends on logout, on a transport failure and on a newer version.
//
// Behaviour lives here, the inner stack as a model of (screen type, data) entries: a test
// drives it without a window. Navigators.qml lays the frame out and hands its ViewNavigator
// over as `stack`, which then holds one view per entry.
class Navigators : public BaseView
{
    Q_OBJECT
    QML_NAMED_ELEMENT(NavigatorsBase)
    // The page title, a text of the language file: that of the screen on top of the inner stack.
    Q_PROPERTY(QString page READ page NOTIFY pageChanged)
    // Screens on the inner stack.
    Q_PROPERTY(int depth READ depth NOTIFY screensChanged)
    Q_PROPERTY(QStringList screens READ screens NOTIFY screensChanged)
    // The Facebook invitation button: shown when, at creation, the member was signed in with
    // Facebook on a device that has the social service.
    Q_PROPERTY(bool inviteVisible READ inviteVisible CONSTANT)
    // False once the navigator has been left: no events, no polls.
    Q_PROPERTY(bool listening READ isListening NOTIFY listeningChanged)
    // The view that shows the inner stack (set by Navigators.qml).
    Q_PROPERTY(ViewNavigator *stack READ stack WRITE setStack NOTIFY stackChanged)

public:
    static constexpr int NOTIFICATION_ID = 100;
    static constexpr qint64 POLL_PERIOD_MS = 20000;
    static constexpr int POLL_ROWS = 30;
    static inline const QString NOTIFICATION_TITLE = QStringLiteral("Kelvaro");
    // The language file's keys of the notification's text and of the invitation's message.
    static inline const QString NOTIFICATION_TEXT_KEY = QStringLiteral("notification_text");
    static inline const QString INVITE_MESSAGE_KEY = QStringLiteral("invite_message");
    static inline const QString INVITE_TITLE = QStringLiteral("Kelvaro");

    // What an application event opens on the inner stack, and under which title.
    struct Route
    {
        QString event;
        QString view;
        QString titleKey;
        bool carriesData; // the event's data becomes the screen's
    };
    static const QList<Route> &routes();

    // Milliseconds since the application started; tests put their own clock in.
    using Clock = std::function<qint64()>;
    static qint64 now();
    static void setClock(Clock clock);

    // Subscribes to the bus, starts the timed poll and polls once.
    explicit Navigators(QQuickItem *parent = nullptr);
    ~Navigators() override;

    const QString &page() const { return _page; }
    int depth() const { return int(_screens.size()); }
    QStringList screens() const;
    // The data the screen at `index` (0 the bottom) was pushed with.
    Q_INVOKABLE QVariant screenData(int index) const;
    bool inviteVisible() const { return _inviteVisible; }
    bool isListening() const { return _listening; }
    qint64 currentTimer() const { return _currentTimer; }
    qint64 timer() const { return _timer; }
    ViewNavigator *stack() const { return _stack; }
    void setStack(ViewNavigator *stack);

    // The frame's buttons.
    Q_INVOKABLE void showCalculator();
    Q_INVOKABLE void showMessages(); // the messages screen reads the timeline itself: no poll
    Q_INVOKABLE void showSearch();
    Q_INVOKABLE void showFeed();
    Q_INVOKABLE void showAddRecipe();
    // The publishing form in recipe mode with `title` and `text` filled, as a new post (the mixing
    // bench's "Publier cette recette").
    Q_INVOKABLE void showAddRecipeDraft(const QString &title, const QString &text);
    Q_INVOKABLE void showProfile();
    Q_INVOKABLE void back();
    Q_INVOKABLE void invite();

    // Asks the service for the newest timeline entries; the answer sets the unread count.
    Q_INVOKABLE void poll();
    // The display-frame check: polls when more than 20 s have passed since the last timed poll.
    Q_INVOKABLE void enterFrame();
    // Leaving: every bus subscription goes, and the timed poll stops.
    void removeAllListner();

signals:
    void pageChanged();
    void screensChanged();
    void listeningChanged();
    void stackChanged();
    // Emitted as the navigator opens `view` on the application's navigator: in its own place
    // (logout) or over itself (transport failure, newer version).
    void handedOver(const QString &view, bool replacing);

protected:
    void componentComplete() override;

private:
    struct Screen
    {
        QString view;
        QVariant data;
        QString titleKey;
    };

    void subscribe();
    void onRoutedEvent(XEvent &event);
    void onLogout();
    void onFault();
    void onMustUpdate();
    void onTimelines();
    void pushScreen(const QString &view, const QVariant &data, const QString &titleKey);
    void setPage(const QString &titleKey);
    // False when the screen's view cannot be built.
    bool showScreen(const Screen &screen);
    QQmlComponent *componentFor(const QString &view);

    QList<Screen> _screens;
    QString _page;
    const qint64 _timer = POLL_PERIOD_MS;
    qint64 _currentTimer = 0;
    bool _inviteVisible = false;
    bool _listening = false;
    QTimer _frameTick;
    QPointer<ViewNavigator> _stack;
    QHash<QString, QQmlComponent *> _components;
    QSet<QString> _missingViews;
};

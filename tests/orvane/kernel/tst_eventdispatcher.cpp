/*
 * Checks an event bus that keeps, for each event type, an ordered list of listeners named by an
 * owner object plus either a member function or a text tag. The tests build their own bus on the
 * stack, register Probe objects that write into one shared log, dispatch, and compare the log with
 * the expected calls and their order. They also cover lists that change while a dispatch runs,
 * exceptions from a listener, destroyed owners and types nobody listens to.
 */
#include "orvane/commun/event/XEventDispatcher.h"

#include <QObject>
#include <QTest>

#include <stdexcept>

namespace {

// Records each call in a shared log, so that the order across listeners can be checked.
class Probe : public QObject
{
public:
    // Only the pointer to the log is kept, so a test has to declare the log before its probes and
    // let it outlive them.
    Probe(QStringList *log, const QString &name) : _log(log), _name(name) { }

    void onEvent(XEvent &event)
    {
        // Written before onCall runs, so a call whose hook throws or unregisters listeners still
        // leaves its entry, such as "a:T".
        _log->append(_name + QLatin1Char(':') + event.type());
        lastData = event.data();
        lastTarget = event.target();
        // Kept to compare addresses between probes; the tests do not read through it once the
        // dispatch is over.
        lastEvent = &event;
        // Calling an empty std::function throws std::bad_function_call, so a probe without a hook
        // skips it.
        if (onCall)
            onCall(event);
    }
    // Takes no event, which shows that a listener may also be a member function without
    // parameters.
    void onNothing() { _log->append(_name + QStringLiteral(":nothing")); }
    // Has the signature of onEvent, so the identity test can change the method and nothing else.
    void other(XEvent &) { _log->append(_name + QStringLiteral(":other")); }

    // Runs inside the dispatch, which lets a test change the bus or throw from within a listener.
    std::function<void(XEvent &)> onCall;
    QVariant lastData;
    XEventDispatcher *lastTarget = nullptr;
    const XEvent *lastEvent = nullptr;

private:
    QStringList *_log;
    QString _name;
};

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name without that ending.
class TestEventDispatcher : public QObject
{
    Q_OBJECT
private slots:
    void identity_data();
    void identity();
    void deliversToEveryListenerInOrderWithSameEvent();
    void removalDuringDispatch();
    void additionDuringDispatch();
    void removeAllListeners();
    void dispatchWithCallBack_data();
    void dispatchWithCallBack();
    void throwingListenerEndsDispatch();
    void destroyedListenerIsSkipped();
    void nobodyListening();
};

void TestEventDispatcher::identity_data()
{
    // Two registrations on one type: how many calls one dispatch makes.
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("afterRemoval"); // calls once (a, onEvent) and (a, "tag") are removed
    // The repeated registration adds nothing, so one dispatch makes one call. One removal then
    // leaves 0; if the duplicate were counted, 1 would remain.
    QTest::newRow("same method of same object twice") << 0 << 1 << 0;
    QTest::newRow("other method of same object") << 1 << 2 << 1;
    // The removal names a as owner, so b's registration of the same method stays.
    QTest::newRow("same method of another object") << 2 << 2 << 1;
    QTest::newRow("same tag of same owner twice") << 3 << 1 << 0;
    QTest::newRow("other tag of same owner") << 4 << 2 << 1;
}

void TestEventDispatcher::identity()
{
    QFETCH(int, second);
    QFETCH(int, calls);
    QFETCH(int, afterRemoval);
    QStringList log;
    Probe a(&log, QStringLiteral("a"));
    Probe b(&log, QStringLiteral("b"));
    XEventDispatcher bus;
    const QString type = QStringLiteral("T");
    if (second < 3) {
        bus.addEventListener(type, XListener(&a, &Probe::onEvent));
        if (second == 0)
            bus.addEventListener(type, XListener(&a, &Probe::onEvent));
        else if (second == 1)
            bus.addEventListener(type, XListener(&a, &Probe::other));
        else
            bus.addEventListener(type, XListener(&b, &Probe::onEvent));
    } else {
        bus.addEventListener(type, XListener(&a, "tag", [&](XEvent &) { log << QStringLiteral("l1"); }));
        // Only the number of log entries is compared, so the row with the same tag does not settle
        // whether l1 or l2 is the one kept.
        bus.addEventListener(type, XListener(&a, second == 3 ? "tag" : "tag2", [&](XEvent &) { log << QStringLiteral("l2"); }));
    }
    bus.dispatchEvent(type);
    QCOMPARE(log.size(), calls);

    // And removal finds the listener by the same identity.
    bus.removeEventListener(type, XListener(&a, &Probe::onEvent));
    // A fresh, empty lambda is enough here, because owner and tag make the identity and the
    // function body does not count. Both removals run in every row; the one that matches no
    // registration must change nothing.
    bus.removeEventListener(type, XListener(&a, "tag", [](XEvent &) {}));
    log.clear();
    bus.dispatchEvent(type);
    QCOMPARE(log.size(), afterRemoval);
}

void TestEventDispatcher::deliversToEveryListenerInOrderWithSameEvent()
{
    QStringList log;
    Probe a(&log, QStringLiteral("a"));
    Probe b(&log, QStringLiteral("b"));
    Probe c(&log, QStringLiteral("c"));
    XEventDispatcher bus;
    // Registered as b, a, c, so that the order of registration can be told from the order of names
    // or of construction.
    bus.addEventListener(QStringLiteral("T"), XListener(&b, &Probe::onEvent));
    bus.addEventListener(QStringLiteral("T"), XListener(&a, &Probe::onNothing));
    bus.addEventListener(QStringLiteral("T"), XListener(&c, &Probe::onEvent));
    // Listens to another type: if types were mixed up, the dispatch of T would add a fourth entry,
    // "a:T".
    bus.addEventListener(QStringLiteral("U"), XListener(&a, &Probe::onEvent));
    QVERIFY(bus.hasEventListener(QStringLiteral("T")));
    QVERIFY(!bus.hasEventListener(QStringLiteral("V")));

    bus.dispatchEvent(QStringLiteral("T"), 42);
    QCOMPARE(log, (QStringList{QStringLiteral("b:T"), QStringLiteral("a:nothing"), QStringLiteral("c:T")}));
    QCOMPARE(b.lastData, QVariant(42));
    QCOMPARE(b.lastTarget, &bus);
    QCOMPARE(c.lastTarget, &bus);
    QVERIFY(b.lastEvent == c.lastEvent); // one event object per dispatch
}

void TestEventDispatcher::removalDuringDispatch()
{
    QStringList log;
    Probe a(&log, QStringLiteral("a"));
    Probe b(&log, QStringLiteral("b"));
    Probe c(&log, QStringLiteral("c"));
    XEventDispatcher bus;
    const QString type = QStringLiteral("T");
    // a removes itself and c (which stands later): both still get this dispatch.
    a.onCall = [&](XEvent &) {
        // Both removals happen while the bus is going through its listeners, so the running
        // dispatch has to work on the list as it stood at its start.
        bus.removeEventListener(type, XListener(&a, &Probe::onEvent));
        bus.removeEventListener(type, XListener(&c, &Probe::onEvent));
    };
    bus.addEventListener(type, XListener(&a, &Probe::onEvent));
    bus.addEventListener(type, XListener(&b, &Probe::onEvent));
    bus.addEventListener(type, XListener(&c, &Probe::onEvent));
    bus.dispatchEvent(type);
    QCOMPARE(log, (QStringList{QStringLiteral("a:T"), QStringLiteral("b:T"), QStringLiteral("c:T")}));

    log.clear();
    // The removals count from the next dispatch on, which leaves b alone.
    bus.dispatchEvent(type);
    QCOMPARE(log, QStringList{QStringLiteral("b:T")});
}

void TestEventDispatcher::additionDuringDispatch()
{
    QStringList log;
    Probe a(&log, QStringLiteral("a"));
    Probe b(&log, QStringLiteral("b"));
    XEventDispatcher bus;
    const QString type = QStringLiteral("T");
    // This hook runs again in the second dispatch and registers b once more. The same listener
    // counts once, so b is not called twice.
    a.onCall = [&](XEvent &) { bus.addEventListener(type, XListener(&b, &Probe::onEvent)); };
    bus.addEventListener(type, XListener(&a, &Probe::onEvent));
    bus.dispatchEvent(type);
    // b was added while this dispatch was running and has to wait for the next one.
    QCOMPARE(log, QStringList{QStringLiteral("a:T")});
    log.clear();
    bus.dispatchEvent(type);
    QCOMPARE(log, (QStringList{QStringLiteral("a:T"), QStringLiteral("b:T")}));
}

void TestEventDispatcher::removeAllListeners()
{
    QStringList log;
    Probe a(&log, QStringLiteral("a"));
    XEventDispatcher bus;
    QVERIFY(!bus.hasEventListener(QStringLiteral("T")));
    bus.removeEventListeners(); // before any listener: no map yet, nothing fails
    for (const char *t : {"T", "U", "V"})
        bus.addEventListener(QLatin1String(t), XListener(&a, &Probe::onEvent));

    // Naming a type clears that type alone, so T has to survive.
    bus.removeEventListeners(QStringLiteral("U"));
    QVERIFY(bus.hasEventListener(QStringLiteral("T")));
    QVERIFY(!bus.hasEventListener(QStringLiteral("U")));

    bus.removeEventListeners(QString()); // the empty text counts as no type
    for (const char *t : {"T", "U", "V"})
        QVERIFY(!bus.hasEventListener(QLatin1String(t)));
    bus.dispatchEvent(QStringLiteral("T"));
    QVERIFY(log.isEmpty());
}

void TestEventDispatcher::dispatchWithCallBack_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("withCallback");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("type and callback: callback first") << QStringLiteral("T") << true
                                                       << QStringList{QStringLiteral("cb:7"), QStringLiteral("a:T")};
    QTest::newRow("empty type: callback only") << QString() << true << QStringList{QStringLiteral("cb:7")};
    QTest::newRow("no callback: dispatch only") << QStringLiteral("T") << false << QStringList{QStringLiteral("a:T")};
    QTest::newRow("neither") << QString() << false << QStringList{};
}

void TestEventDispatcher::dispatchWithCallBack()
{
    QFETCH(QString, type);
    QFETCH(bool, withCallback);
    QFETCH(QStringList, expected);
    QStringList log;
    Probe a(&log, QStringLiteral("a"));
    XEventDispatcher bus;
    bus.addEventListener(QStringLiteral("T"), XListener(&a, &Probe::onEvent));
    // If the empty type were dispatched, this listener would add "a:" after "cb:7" and the second
    // row would fail.
    bus.addEventListener(QString(), XListener(&a, &Probe::onEvent)); // "" must never be dispatched
    // Stays empty in the rows without a callback, so the bus must accept an empty function and not
    // call it.
    XEventDispatcher::Callback callback;
    if (withCallback)
        callback = [&](const QVariant &data) { log << QStringLiteral("cb:") + data.toString(); };
    bus.dispatchEventWithCallBack(type, callback, 7);
    QCOMPARE(log, expected);
    // Where a is not reached, its lastData stays an invalid QVariant, so the value is checked only
    // in rows that expect "a:T".
    if (expected.contains(QStringLiteral("a:T")))
        QCOMPARE(a.lastData, QVariant(7));
}

void TestEventDispatcher::throwingListenerEndsDispatch()
{
    QStringList log;
    Probe a(&log, QStringLiteral("a"));
    Probe b(&log, QStringLiteral("b"));
    XEventDispatcher bus;
    a.onCall = [](XEvent &) { throw std::runtime_error("boom"); };
    bus.addEventListener(QStringLiteral("T"), XListener(&a, &Probe::onEvent));
    bus.addEventListener(QStringLiteral("T"), XListener(&b, &Probe::onEvent));
    // The exception has to pass through the bus to whoever dispatched. b stands after a and is
    // therefore not reached.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, bus.dispatchEvent(QStringLiteral("T")));
    QCOMPARE(log, QStringList{QStringLiteral("a:T")});
    // The bus is still usable afterwards.
    a.onCall = {};
    log.clear();
    // The exception must not remove a listener or leave the bus halfway through a dispatch, so
    // both are called again in order.
    bus.dispatchEvent(QStringLiteral("T"));
    QCOMPARE(log, (QStringList{QStringLiteral("a:T"), QStringLiteral("b:T")}));
}

void TestEventDispatcher::destroyedListenerIsSkipped()
{
    QStringList log;
    XEventDispatcher bus;
    // Made on the heap so that it can be destroyed while its registration still stands.
    auto *gone = new Probe(&log, QStringLiteral("gone"));
    Probe stays(&log, QStringLiteral("stays"));
    bus.addEventListener(QStringLiteral("T"), XListener(gone, &Probe::onEvent));
    bus.addEventListener(QStringLiteral("T"), XListener(&stays, &Probe::onEvent));
    // Nothing unregisters it first: the bus has to notice by itself that the owner is gone, and
    // still go on to the next listener.
    delete gone;
    bus.dispatchEvent(QStringLiteral("T"));
    QCOMPARE(log, QStringList{QStringLiteral("stays:T")});
}

void TestEventDispatcher::nobodyListening()
{
    XEventDispatcher bus;
    bus.dispatchEvent(QStringLiteral("T"), 1); // no map at all
    QStringList log;
    Probe a(&log, QStringLiteral("a"));
    bus.addEventListener(QStringLiteral("U"), XListener(&a, &Probe::onEvent));
    bus.dispatchEvent(QStringLiteral("T"), 1); // a map, but not this type
    // Removing a listener from a type it was not registered for must do nothing.
    bus.removeEventListener(QStringLiteral("T"), XListener(&a, &Probe::onEvent));
    QVERIFY(log.isEmpty());
    QVERIFY(!bus.hasEventListener(QStringLiteral("T")));
}

// A QCoreApplication is enough, as nothing here needs a window. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestEventDispatcher)
#include "tst_eventdispatcher.moc"

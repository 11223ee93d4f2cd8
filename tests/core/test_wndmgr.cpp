/*
 * Checks the order and the content of what wndMgr hands to its registered windows. Three recording
 * windows are registered once and append what they receive to one shared list, which init empties
 * before each test. Events enter directly through sendEvent or as a message list through
 * onRecvTheardMsg, in one test sent from another thread. The position of an entry in the list
 * shows when its window was called, so the tests read the call order from it.
 */
#include "core/wndMgr.h"
#include "logCapture.h"
#include "ui/widgets/baseWnd.h"

#include <QThread>
#include <QtTest>

namespace {

struct Received
{
    QString window;
    int type;
    // Copied before the handler adds its own item, so it shows what the window was given.
    CVarList args;
};

std::vector<Received> g_received;

// A window that records what it receives and may broadcast from its handler.
class RecordingWnd : public baseWnd
{
public:
    explicit RecordingWnd(const QString &name)
        : name(name)
    {
    }
    void onEvent(WND_EVENT_TYPE type, CVarList args) override
    {
        g_received.push_back({name, int(type), args});
        // The entry above is stored first, so the outer event stands before the nested ones.
        // nestWith has to differ from nestOn, or the handler would call itself without end. For
        // the same reason no test may broadcast type 0 while both fields hold their default.
        if (type == nestOn)
            wndMgr::instance()->sendEvent(nestWith);
        args.Add("mine");  // a window's copy is its own
    }
    QString name;
    WND_EVENT_TYPE nestOn = WND_EVENT_TYPE(0);
    WND_EVENT_TYPE nestWith = WND_EVENT_TYPE(0);
};

// Stands in for a worker: emits from its own thread.
class Emitter : public QObject
{
    Q_OBJECT
signals:
    void sendMsgToMain(CVarList msg);
};

QStringList order(int type)
{
    QStringList out;
    for (const Received &r : g_received)
        if (r.type == type)
            out << r.window;
    return out;
}

} // namespace

class TestWndMgr : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { g_received.clear(); }
    void broadcastReachesAllInOrder();
    void nestedBroadcastCompletesFirst();
    void workerMessagesRebroadcastInOrder();
    void nonIntegerTypeBroadcastsSentinel();

private:
    RecordingWnd *a = nullptr;
    RecordingWnd *b = nullptr;
    RecordingWnd *c = nullptr;
};

void TestWndMgr::initTestCase()
{
    // Has to come before the first queued delivery, since Qt can copy a CVarList into an event
    // only once the type is known to it.
    registerCVarListMetaType();
    a = new RecordingWnd("a");
    b = new RecordingWnd("b");
    c = new RecordingWnd("c");
    // The windows stay registered for the whole run, and the order of adding is the order the
    // tests expect.
    for (RecordingWnd *w : {a, b, c})
        wndMgr::instance()->addWnd(w);
}

void TestWndMgr::broadcastReachesAllInOrder()
{
    CVarList args;
    args.Add("video");
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_COMMIT, args);
    QCOMPARE(order(WND_EVENT_TYPE_SHOW_COMMIT), QStringList({"a", "b", "c"}));
    // With a shared list the windows would have seen 1, 2 and 3 items.
    for (const Received &r : g_received)
        QCOMPARE(r.args.Count(), 1);  // the handler's Add did not leak to the next window
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE(37));
    QCOMPARE(order(37), QStringList({"a", "b", "c"}));
    QCOMPARE(g_received.back().args.Count(), 0);
}

void TestWndMgr::nestedBroadcastCompletesFirst()
{
    a->nestOn = WND_EVENT_TYPE_SHOW_CHECK;
    a->nestWith = WND_EVENT_TYPE_SHOW_NET_INFO;
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_CHECK);
    // Reset before the comparison, because a failing QCOMPARE leaves the function and later tests
    // would still nest.
    a->nestOn = WND_EVENT_TYPE(0);
    QStringList seen;
    for (const Received &r : g_received)
        seen << QString("%1:%2").arg(r.window).arg(r.type);
    // Window a gets 20 and sends 19 from its handler. That reaches a, b and c before b and c get
    // the outer 20.
    QCOMPARE(seen, QStringList({"a:20", "a:19", "b:19", "c:19", "b:20", "c:20"}));
}

void TestWndMgr::workerMessagesRebroadcastInOrder()
{
    QThread thread;
    Emitter emitter;
    emitter.moveToThread(&thread);
    // The signal is emitted on another thread than the receiver's, so Qt queues a copy of the list
    // and runs the slot on the receiver's thread.
    connect(&emitter, &Emitter::sendMsgToMain, wndMgr::instance(), &wndMgr::onRecvTheardMsg);
    thread.start();
    QMetaObject::invokeMethod(&emitter, [&emitter] {
        CVarList msg;
        msg.Add(int(WND_EVENT_TYPE_GET_INFO_PING)).Add("first");
        emit emitter.sendMsgToMain(msg);
        msg.Clear();  // the queued copy must not see this
        msg.Add(int(WND_EVENT_TYPE_GET_INFO_TRACERT)).Add("second");
        emit emitter.sendMsgToMain(msg);
    });
    // Two messages for three windows make six entries. The waiting macro runs the event loop,
    // without which the queued slots would not be called.
    QTRY_COMPARE(int(g_received.size()), 6);
    thread.quit();
    thread.wait();

    QCOMPARE(g_received[0].type, int(WND_EVENT_TYPE_GET_INFO_PING));
    // The type stays at index 0 of the list that is passed on, so the payload starts at index 1.
    QCOMPARE(g_received[0].args.GetIntValue(0), int(WND_EVENT_TYPE_GET_INFO_PING));
    QCOMPARE(g_received[0].args.GetStringValue(1), std::string("first"));
    QCOMPARE(g_received[3].type, int(WND_EVENT_TYPE_GET_INFO_TRACERT));
    QCOMPARE(g_received[5].args.GetStringValue(1), std::string("second"));
}

void TestWndMgr::nonIntegerTypeBroadcastsSentinel()
{
    LogCapture log;
    CVarList msg;
    msg.Add("not a type");
    wndMgr::instance()->onRecvTheardMsg(msg);
    // Reading the text as an integer yields -9999, and that value is broadcast as the type instead
    // of the message being dropped.
    QCOMPARE(order(-9999), QStringList({"a", "b", "c"}));
    QCOMPARE(log.count("GetIntValue 错误的参数\n\r\n"), 1);
}

QTEST_MAIN(TestWndMgr)
#include "test_wndmgr.moc"

// What start-up connects for the platform layer: its log lines reach the log
// file, and a notice said on any thread (too many duplication clients)
// reaches the windows once the event loop runs, as event 37 with its title
// and text.
#include "app/startup.h"
#include "core/wndMgr.h"
#include "logCapture.h"
#include "platform/platformLog.h"

#include <QtTest>
#include <thread>

namespace {

class recorder : public wndEventHandler
{
public:
    void onEvent(WND_EVENT_TYPE type, CVarList args) override
    {
        if (type == WND_EVENT_TYPE_CAPTURE_BUSY)
            seen.push_back(args);
    }
    std::vector<CVarList> seen;
};

} // namespace

class TestCaptureSinks : public QObject
{
    Q_OBJECT
private slots:
    void linesAndNotices();
};

void TestCaptureSinks::linesAndNotices()
{
    LogCapture log;
    recorder windows;
    wndMgr::instance()->addWnd(&windows);
    connectPlatformSinks();

    platform::platformLog("Failed to acquire next frame in DUPLICATIONMANAGER with 0x%X.", 0x887A0001u);
    QVERIFY2(
        log.contents().endsWith("]Failed to acquire next frame in DUPLICATIONMANAGER with 0x887A0001.\r\n"),
        log.contents().constData());

    std::thread other([] { platform::platformNotice("Error", "too many clients"); });
    other.join();
    QVERIFY(windows.seen.empty()); // not inside the caller: after the event loop takes it
    QTRY_COMPARE(int(windows.seen.size()), 1);
    const CVarList &msg = windows.seen[0];
    QCOMPARE(msg.GetIntValue(0), int(WND_EVENT_TYPE_CAPTURE_BUSY));
    QCOMPARE(QByteArray::fromStdString(msg.GetStringValue(1)), QByteArray("Error"));
    QCOMPARE(QByteArray::fromStdString(msg.GetStringValue(2)), QByteArray("too many clients"));
    QVERIFY(!log.contents().contains("too many clients"));

    platform::setLogSink(nullptr);
    platform::setNoticeSink(nullptr);
}

QTEST_MAIN(TestCaptureSinks)
#include "test_capture_sinks.moc"

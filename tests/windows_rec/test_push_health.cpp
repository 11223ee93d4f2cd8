// The recording window's health line and notices, driven by the pipeline's
// health event (38) and a fake reading of the writer, and the commit window's
// question for a recording whose live upload broke.
#include "core/userMgr.h"
#include "core/wndEvent.h"
#include "ui/widgets/cEditBox.h"
#include "ui/windows/common/windowHelpers.h"
#include "ui/windows/record/commitWnd.h"
#include "windowsRecSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QtTest>

namespace {

const QString kUploadBroken = QString::fromUtf8("直播上传中断，本地录像继续保存");
const QString kLocalFailed = QString::fromUtf8("本地录像保存失败，直播上传继续");

CVarList healthEvent(int upload, bool localFailed)
{
    CVarList args;
    args.Add(static_cast<int>(WND_EVENT_TYPE_PUSH_HEALTH)).Add(upload).Add(localFailed ? 1 : 0);
    return args;
}

} // namespace

class TestPushHealth : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void line_data();
    void line();
    void rateFromBytesPerSecond();
    void noticesOnceEachWithoutBlocking();
    void stopTellsWhatReachedTheService();
    void nothingAfterTheStop();
    void commitAsksWhenTheUploadBroke_data();
    void commitAsksWhenTheUploadBroke();

private:
    QStringList notices() const
    {
        QStringList out;
        for (QMessageBox *box : info->findChildren<QMessageBox *>(QStringLiteral("healthNotice")))
            out << box->text();
        return out;
    }
    // Which parts of the line are red: the upload's, the local copy's.
    QVector<bool> redParts() const
    {
        QVector<bool> out;
        for (const char *name : { "uploadLabel", "localLabel" }) {
            const QLabel *part = info->findChild<QLabel *>(QLatin1String(name));
            out << (part->palette().color(QPalette::WindowText) == QColor(0xff, 0x5c, 0x5c));
        }
        return out;
    }
    void startRecording(const char *name)
    {
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_START, CVarList().Add(name));
    }

    newNetInfoWnd *info = nullptr;
    commitWnd *commit = nullptr;
    qint64 fakeNow = 1000;
    newNetInfoWnd::pushHealth reading;
};

void TestPushHealth::initTestCase()
{
    QVERIFY2(recLinkResources(), "the pictures under res/ are missing");
    RecMessages::instance().install();
    netMgr::instance()->init();
    info = recRegisterWindows().info;
    commit = new commitWnd(nullptr);
    wndMgr::instance()->addWnd(commit);
}

void TestPushHealth::init()
{
    fakeNow = 1000;
    setClockHook([this] { return fakeNow; });
    reading = newNetInfoWnd::pushHealth();
    newNetInfoWnd::setHealthSource([this] { return reading; });
    RecMessages::instance().shown.clear();
    userMgr::instance()->uploadBreaks.clear();
}

void TestPushHealth::cleanup()
{
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
    qDeleteAll(info->findChildren<QMessageBox *>(QStringLiteral("healthNotice")));
    setQuestionHook(nullptr);
    setClockHook(nullptr);
    newNetInfoWnd::setHealthSource(nullptr);
    info->durationTimer()->stop();
}

void TestPushHealth::line_data()
{
    QTest::addColumn<QVector<int>>("events"); // upload state, local failed; pairs in order
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<bool>>("red");
    QTest::newRow("healthy") << QVector<int> { 0, 0 } << QString::fromUtf8("上传正常　本地录像正常") << QVector<bool> { false, false };
    QTest::newRow("stalled") << QVector<int> { 1, 0 } << QString::fromUtf8("上传停滞　本地录像正常") << QVector<bool> { false, false };
    QTest::newRow("stalled, then going again")
        << QVector<int> { 1, 0, 0, 0 } << QString::fromUtf8("上传正常　本地录像正常") << QVector<bool> { false, false };
    QTest::newRow("broken") << QVector<int> { 2, 0 } << QString::fromUtf8("上传中断　本地录像正常") << QVector<bool> { true, false };
    // The writer sends nothing after a break: a later report cannot mend it.
    QTest::newRow("broken stays broken")
        << QVector<int> { 1, 0, 2, 0, 0, 0 } << QString::fromUtf8("上传中断　本地录像正常") << QVector<bool> { true, false };
    QTest::newRow("local copy failed")
        << QVector<int> { 0, 1, 0, 0 } << QString::fromUtf8("上传正常　本地录像失败") << QVector<bool> { false, true };
    QTest::newRow("both") << QVector<int> { 2, 1 } << QString::fromUtf8("上传中断　本地录像失败") << QVector<bool> { true, true };
}

void TestPushHealth::line()
{
    QFETCH(QVector<int>, events);
    QFETCH(QString, text);
    QFETCH(QVector<bool>, red);
    newNetInfoWnd::setHealthSource(nullptr); // no rate
    startRecording("42_3_1000");
    for (int i = 0; i + 1 < events.size(); i += 2)
        wndMgr::instance()->onRecvTheardMsg(healthEvent(events[i], events[i + 1] != 0));
    QCOMPARE(info->healthText(), text);
    QCOMPARE(redParts(), red);
    // The next recording starts healthy again.
    startRecording("42_3_1001");
    QCOMPARE(info->healthText(), QString::fromUtf8("上传正常　本地录像正常"));
}

void TestPushHealth::rateFromBytesPerSecond()
{
    startRecording("42_3_1000");
    QVERIFY(info->durationTimer()->isActive());
    QCOMPARE(info->durationTimer()->interval(), newNetInfoWnd::kDurationIntervalMs);
    reading.bytesWritten = 100000;
    fakeNow += 1;
    info->timeUpdate();
    reading.bytesWritten += 250000; // 2 Mbit in the next second
    fakeNow += 1;
    info->timeUpdate();
    QCOMPARE(info->healthText(), QString::fromUtf8("上传正常 · 2.0 Mbit/s　本地录像正常"));
    wndMgr::instance()->onRecvTheardMsg(healthEvent(1, false));
    QCOMPARE(info->healthText(), QString::fromUtf8("上传停滞　本地录像正常"));
    // The duration timer's own tick redraws the line as well.
    wndMgr::instance()->onRecvTheardMsg(healthEvent(0, false));
    reading.bytesWritten += 62500;
    QTRY_COMPARE_WITH_TIMEOUT(
        info->healthText(), QString::fromUtf8("上传正常 · 0.5 Mbit/s　本地录像正常"), 5000);
}

void TestPushHealth::noticesOnceEachWithoutBlocking()
{
    info->show();
    startRecording("42_3_1000");
    wndMgr::instance()->onRecvTheardMsg(healthEvent(1, false));
    QVERIFY(notices().isEmpty()); // a stall is only shown in the line
    wndMgr::instance()->onRecvTheardMsg(healthEvent(2, false));
    QCOMPARE(notices(), QStringList { kUploadBroken });
    wndMgr::instance()->onRecvTheardMsg(healthEvent(2, true));
    wndMgr::instance()->onRecvTheardMsg(healthEvent(2, true));
    QCOMPARE(notices().size(), 2);
    QVERIFY(notices().contains(kLocalFailed));
    for (QMessageBox *box : info->findChildren<QMessageBox *>(QStringLiteral("healthNotice"))) {
        QTRY_VERIFY(box->isVisible());
        QVERIFY(!box->isModal());
        QCOMPARE(box->windowTitle(), QString::fromUtf8("信息"));
    }
    // Nothing waits on the notices: the recording window goes on counting and
    // its stop button still answers.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(info->durationTimer()->isActive());
    QVERIFY(RecMessages::instance().shown.isEmpty());
    info->hide();
}

void TestPushHealth::stopTellsWhatReachedTheService()
{
    startRecording("42_3_1000");
    reading.bytesWritten = 5000;
    reading.msSinceLastWrite = 2400; // the last packet went out 2 s before the break
    fakeNow += 12;
    wndMgr::instance()->onRecvTheardMsg(healthEvent(2, false));
    QCOMPARE(info->uploadBreakSeconds(), qint64(10));
    QCOMPARE(userMgr::instance()->uploadBreaks.value(QStringLiteral("42_3_1000"), -1), qint64(10));
    qDeleteAll(info->findChildren<QMessageBox *>(QStringLiteral("healthNotice")));

    fakeNow += 20;
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
    QCOMPARE(notices(), QStringList { QString::fromUtf8("直播上传在 00:00:10 中断，服务器上的证据只到此时") });

    // An upload that broke before anything went out kept nothing.
    qDeleteAll(info->findChildren<QMessageBox *>(QStringLiteral("healthNotice")));
    startRecording("42_3_1040");
    reading.msSinceLastWrite = -1;
    fakeNow += 7;
    wndMgr::instance()->onRecvTheardMsg(healthEvent(2, false));
    QCOMPARE(userMgr::instance()->uploadBreaks.value(QStringLiteral("42_3_1040"), -1), qint64(0));
}

void TestPushHealth::nothingAfterTheStop()
{
    // A healthy recording ends without a word; what the closing push reports
    // after the stop tells the user nothing either.
    startRecording("42_3_1000");
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
    wndMgr::instance()->onRecvTheardMsg(healthEvent(2, true));
    QVERIFY(notices().isEmpty());
    QVERIFY(userMgr::instance()->uploadBreaks.isEmpty());
}

void TestPushHealth::commitAsksWhenTheUploadBroke_data()
{
    QTest::addColumn<bool>("broke");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("committed");
    QTest::newRow("upload whole: no question") << false << false << true;
    QTest::newRow("broke, the user goes on") << true << true << true;
    QTest::newRow("broke, the user declines") << true << false << false;
}

void TestPushHealth::commitAsksWhenTheUploadBroke()
{
    QFETCH(bool, broke);
    QFETCH(bool, answer);
    QFETCH(bool, committed);
    if (broke)
        userMgr::instance()->uploadBreaks.insert(QStringLiteral("42_3_1552024000"), 75);
    QStringList asked;
    setQuestionHook([&](QWidget *, const QString &text) {
        asked << text;
        return answer;
    });
    netMgr::instance()->responseTimer->stop();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_COMMIT, CVarList().Add("42_3_1552024000.flv"));
    commit->titleBox()->setText(QStringLiteral("t"));
    commit->descriptionBox()->setText(QStringLiteral("d"));
    QTest::mouseClick(commit->findChild<cButton *>(QStringLiteral("commitBtn")), Qt::LeftButton);

    if (broke) {
        QCOMPARE(asked,
            QStringList { QString::fromUtf8(
                "这段录像的直播上传在 00:01:15 中断，服务器上的证据只到此时。仍要提交存证吗？") });
    } else {
        QVERIFY(asked.isEmpty());
    }
    // A commit sent is a request waiting for its answer.
    QCOMPARE(netMgr::instance()->responseTimer->isActive(), committed);
    // Declined: the window stays with what was typed.
    QCOMPARE(commit->titleBox()->text(), QStringLiteral("t"));
    netMgr::instance()->responseTimer->stop();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_COMMIT);
}

QTEST_MAIN(TestPushHealth)
#include "test_push_health.moc"

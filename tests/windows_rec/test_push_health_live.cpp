// The live server dies in the middle of a push: the real pipeline's report
// reaches the recording window through the hub, which turns its line red and
// tells the user, while the local copy goes on.
#include "capture/videoMgr.h"
#include "core/dirMgr.h"
#include "core/userMgr.h"
#include "core/wndEvent.h"
#include "nginxRtmpFixture.h"
#include "scriptedScreenSource.h"
#include "windowsRecSupport.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QtTest>
#include <csignal>

class TestPushHealthLive : public QObject
{
    Q_OBJECT
private slots:
    void serverKilledReachesTheWindow();
};

void TestPushHealthLive::serverKilledReachesTheWindow()
{
    QVERIFY2(recLinkResources(), "the pictures under res/ are missing");
    RecMessages::instance().install();
    registerCVarListMetaType();
    dirMgr::instance()->init();
    newNetInfoWnd *info = recRegisterWindows().info;

    capturetest::NginxRtmp server;
    QVERIFY(server.start());
    auto *backend = new scriptedScreenSource(640, 360);
    for (int i = 0; i < 8; ++i)
        backend->push(backend->solidFrame(0xFF000000u | uint32_t(i * 0x1F2E3D)));
    backend->repeatLast = true;
    videoMgr vm { scriptedSources(backend) };
    vm.init();
    vm.setQuality("baseline");
    vm.QThread::start();
    QObject::connect(&vm, &videoMgr::sendMsgToMain, wndMgr::instance(), &wndMgr::onRecvTheardMsg);
    newNetInfoWnd::setHealthSource([&vm] {
        newNetInfoWnd::pushHealth health;
        health.bytesWritten = vm.uploadStatus().bytesWritten;
        health.msSinceLastWrite = vm.uploadStatus().msSinceLastWrite;
        return health;
    });

    const QString name = QStringLiteral("1001_3_window");
    vm.setUrl(server.url(name, "K1").toStdString());
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_START, CVarList().Add(name.toStdString()));
    vm.start(name.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(
        vm.lastPushStats().packets >= 10 && vm.uploadStatus().lastAcceptedCaptureMs >= 0, 15000);
    // The line shows the rate once the writer has sent for a second.
    QTRY_VERIFY_WITH_TIMEOUT(info->healthText().contains(QStringLiteral("Mbit/s")), 5000);

    server.kill();
    QElapsedTimer sinceKill;
    sinceKill.start();
    QTRY_COMPARE_WITH_TIMEOUT(info->uploadHealth(), 2, 12000);
    qInfo("the window knew of the break %lld ms after the server died", sinceKill.elapsed());
    QCOMPARE(info->healthText(), QString::fromUtf8("上传中断　本地录像正常"));
    QStringList notices;
    for (QMessageBox *box : info->findChildren<QMessageBox *>(QStringLiteral("healthNotice")))
        notices << box->text();
    QCOMPARE(notices, QStringList { QString::fromUtf8("直播上传中断，本地录像继续保存") });
    QVERIFY(evidenceRoom::instance()->uploadOf(name).broken);

    // The recording goes on: the local copy still takes frames.
    const int64_t localAtBreak = vm.lastPushStats().localFrames;
    QTRY_VERIFY_WITH_TIMEOUT(vm.lastPushStats().localFrames > localAtBreak + 10, 10000);
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
    vm.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!vm.pushing(), 20000);
    QVERIFY(!vm.localCopyFailed());
    newNetInfoWnd::setHealthSource(nullptr);
    qDeleteAll(info->findChildren<QMessageBox *>(QStringLiteral("healthNotice")));
}

QTEST_MAIN(TestPushHealthLive)
#include "test_push_health_live.moc"

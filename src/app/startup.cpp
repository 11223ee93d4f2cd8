#include "app/startup.h"

#include "app/appWindows.h"
#include "app/interruptedRecordings.h"
#include "capture/videoMgr.h"
#include "core/dirMgr.h"
#include "core/log.h"
#include "core/qtTranslations.h"
#include "core/settings.h"
#include "core/userMgr.h"
#include "core/wndMgr.h"
#include "diag/msgThread.h"
#include "net/netMgr.h"
#include "net/timeStamper.h"
#include "platform/fonts.h"
#include "platform/platformLog.h"

#include <QIcon>
#include <QMetaObject>
#include <QProcess>
#include <QSslSocket>

void connectPlatformSinks()
{
    // The platform layer's lines go to the log file; what it must tell the
    // user (too many duplication clients) reaches the windows as event 37
    // once the event loop runs, from whichever thread it was said on.
    platform::setLogSink([](const std::string &line) { writeLog("%s", line.c_str()); });
    wndMgr *hub = wndMgr::instance();
    platform::setNoticeSink([hub](const std::string &title, const std::string &text) {
        CVarList msg;
        msg.Add(static_cast<int>(WND_EVENT_TYPE_CAPTURE_BUSY)).Add(title).Add(text);
        QMetaObject::invokeMethod(
            hub, [hub, msg] { hub->onRecvTheardMsg(msg); }, Qt::QueuedConnection);
    });
}

void initApplication()
{
    connectPlatformSinks();
    // Extra CA certificates join the default TLS configuration before the
    // service client builds its first request.
    settings::applyTlsTrust();
    netMgr::instance()->init();
    userMgr::instance()->init(); // the public IP follows when the echo service answers
    dirMgr::instance()->init();
    // Before the pipeline may begin a recording in the same folder.
    finishInterruptedRecordings();
    videoMgr::instance()->init();
    videoMgr::instance()->QThread::start(QThread::InheritPriority);
    initWindows();
    // Manifests whose time stamp could not be had when they were written.
    timeStamper::instance()->stampPending(dirMgr::instance()->getVideoDir());
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_LOGIN);
    userMgr::instance()->checkPending = true;
}

int finishApplication(int loopCode, std::unique_ptr<QApplication> &app)
{
    infoThread::instance()->quit();
    userMgr::instance()->waitForLookup();
    if (loopCode == kRestartCode) {
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList());
        app.reset();
        return 0;
    }
    writeLog("qxdbg end\n");
    app.reset();
    return 1;
}

int runApplication(int argc, char **argv)
{
    installCrashHandler();
    std::unique_ptr<QApplication> app(new QApplication(argc, argv));
    QApplication::setWindowIcon(QIcon(":/tidecast_win32/icon.ico"));
    platformInstallFonts();
    installQtTranslations(app.get());
    initApplication();
    writeLog("qxdbg start");
    writeLog("qxdbg supportsSsl:%d", QSslSocket::supportsSsl() ? 1 : 0);
    writeLog("qxdbg ssl:%s", QSslSocket::sslLibraryBuildVersionString().toUtf8().constData());
    const int code = app->exec();
    return finishApplication(code, app);
}

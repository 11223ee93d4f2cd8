// A client process for the security tests: signs in through netMgr against
// the service named by the PELMAR_* settings, then (when logged in) drives
// the requests that carry the session, optionally a push, and optionally
// ends in a crash so that a dump is written. Its exit code tells the test
// what happened; what it prints and logs is what the test searches.
//
//   login_flow_helper PHONE PASSWORD TYPE CODE [--token-file F] [--push]
//                     [--crash]
//
// Exit: 0 signed in (and the rest done), 3 a message was shown instead,
// 4 nothing came back.
#include "core/CVarList.h"
#include "core/dirMgr.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/userMgr.h"
#include "core/wndMgr.h"
#include "net/netMgr.h"
#include "ui/widgets/baseWnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <csignal>
#include <cstdio>

#ifdef PELMAR_HELPER_PUSH
#include "securityPush.h"
#endif

namespace {

class Watcher : public baseWnd
{
public:
    void onEvent(WND_EVENT_TYPE type, CVarList) override { events.append(type); }
    QVector<int> events;
};

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

int main(int argc, char **argv)
{
    installCrashHandler();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr,
            "usage: login_flow_helper PHONE PASSWORD TYPE CODE [--token-file F] [--push] [--crash]\n");
        return 2;
    }
    QString tokenFile;
    bool crash = false;
    bool push = false;
    for (int i = 5; i < args.size(); ++i) {
        if (args[i] == "--token-file" && i + 1 < args.size())
            tokenFile = args[++i];
        else if (args[i] == "--push")
            push = true;
        else if (args[i] == "--crash")
            crash = true;
    }

    settings::applyTlsTrust();
    dirMgr::instance()->init();
    auto *watcher = new Watcher();
    wndMgr::instance()->addWnd(watcher);
    int shown = 0;
    netMgr::setMessageHook([&shown](QWidget *, const QString &text) {
        ++shown;
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    });
    netMgr::instance()->init();
    writeLog("qxdbg security flow start");

    netMgr::instance()->login(args[1], args[2], args[3].toInt(), args[4]);
    waitFor([&] { return shown > 0 || watcher->events.contains(WND_EVENT_TYPE_USER_INFO); }, 15000);
    if (!watcher->events.contains(WND_EVENT_TYPE_USER_INFO))
        return shown > 0 ? 3 : 4;
    if (!tokenFile.isEmpty()) {
        QFile f(tokenFile);
        if (f.open(QIODevice::WriteOnly))
            f.write(userMgr::instance()->token.toUtf8());
    }

    // The requests that carry the session in their bodies.
    userMgr::instance()->videoName = QString::number(userMgr::instance()->userId) + "_3_1552024000";
    netMgr::instance()->saveDeviceInfo(userMgr::instance()->videoName);
    netMgr::instance()->getVideoFileList();
    waitFor([&] { return watcher->events.contains(WND_EVENT_TYPE_FILE_LIST) || shown > 0; }, 15000);
    netMgr::instance()->sendWebQz(QStringLiteral("https://www.example.com/evidence?q=1"));
    waitFor([&] { return watcher->events.contains(WND_EVENT_TYPE_HIDE_COMMIT) || shown > 0; }, 15000);

#ifdef PELMAR_HELPER_PUSH
    if (push && !securityPush(userMgr::instance()->videoName.toStdString()))
        return 5;
#else
    if (push)
        return 5;
#endif
    writeLog("qxdbg security flow end");
    if (crash)
        raise(SIGSEGV);
    return 0;
}

#pragma once
// The push part of the security flow: a short recording through the real
// pipeline (scripted frames) to the live server of the settings, then one to
// a live server that is not there, which prints the failed URL. The push URL
// is composed as the capture panel composes it, stream key included.
#include "scriptedScreenSource.h"
#include "capture/videoMgr.h"
#include "core/settings.h"
#include "core/userMgr.h"
#include "core/wndMgr.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

inline bool securityPushRun(videoMgr &vm, const std::string &url, const std::string &name, int ms)
{
    vm.setUrl(url);
    vm.start(name);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    vm.stop();
    t.restart();
    while (vm.pushing() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !vm.pushing();
}

inline bool securityPush(const std::string &videoName)
{
    registerCVarListMetaType();
    auto *backend = new scriptedScreenSource(320, 240);
    for (int i = 0; i < 4; ++i)
        backend->push(backend->solidFrame(0xFF000000u | uint32_t(i * 0x203040)));
    backend->repeatLast = true;
    static videoMgr *vm = new videoMgr(scriptedSources(backend));
    vm->init();
    vm->setQuality("baseline");
    // As the capture panel hands it over for the manifest of the recording.
    const userMgr *session = userMgr::instance();
    vm->setEvidenceContext(
        QStringLiteral("www.example.com"), 0, session->deviceInfo, { session->token, settings::streamKey() });
    vm->QThread::start();
    const std::string key = "?key=" + settings::streamKey().toStdString();
    if (!securityPushRun(*vm, settings::liveBase().toStdString() + videoName + key, videoName, 2500))
        return false;
    // A port that was free a moment ago: nothing listens there.
    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    return securityPushRun(*vm, "rtmp://127.0.0.1:" + std::to_string(port) + "/app/" + videoName + key,
        videoName + "_absent", 500);
}

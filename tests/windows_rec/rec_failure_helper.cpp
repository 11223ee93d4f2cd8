// rec_failure_helper <event>[,<event>...]
//
// A small client made of the recording windows and the check wizard. With the
// wizard on screen it receives the given events the way the pipeline sends
// them (a signal from another thread into wndMgr::onRecvTheardMsg), answers
// the message box the windows show, and prints what it saw and the code its
// event loop ended with. Exits 0 when that code is the restart code.
#include "core/restart.h"
#include "core/userMgr.h"
#include "core/wndMgr.h"
#include "ui/windows/check/checkWnd.h"
#include "ui/windows/netinfo/cmdWnd.h"
#include "ui/windows/netinfo/newNetInfoWnd.h"
#include "windowsRecSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <cstdio>

// Stands in for the pipeline's thread.
class pipelineThread : public QThread
{
    Q_OBJECT
public:
    QVector<int> events;

signals:
    void sendMsgToMain(CVarList msg);

protected:
    void run() override
    {
        for (int event : events) {
            CVarList msg;
            msg.Add(event);
            emit sendMsgToMain(msg);
        }
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2 || !recLinkResources()) {
        std::printf("rec-helper: usage: rec_failure_helper <event>[,<event>...] (with res/ at hand)\n");
        return 2;
    }
    registerCVarListMetaType();
    wndMgr *hub = wndMgr::instance();
    auto *info = new newNetInfoWnd(nullptr);
    hub->addWnd(info);
    auto *wizard = new checkWnd(nullptr);
    hub->addWnd(wizard);
    hub->addWnd(new cmdWnd(nullptr));
    RecEventLog *log = RecEventLog::instance();
    hub->addWnd(log);

    userMgr *session = userMgr::instance();
    session->recordForm = 1;
    session->checkPending = true;
    session->tracertText = QStringLiteral("tracert of this recording");
    hub->sendEvent(WND_EVENT_TYPE_SHOW_CHECK);
    std::printf("rec-helper: wizard shown=%d\n", wizard->isVisible() ? 1 : 0);
    log->clear();

    int messages = 0;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        ++messages;
        QWidget *parent = box->parentWidget();
        std::printf("rec-helper: message title=%s text=%s parent=%s wizard=%d info=%d tracert=%d\n",
            box->windowTitle().toUtf8().constData(), box->text().toUtf8().constData(),
            parent ? parent->metaObject()->className() : "none", wizard->isVisible() ? 1 : 0,
            info->isVisible() ? 1 : 0, session->tracertText.isEmpty() ? 0 : 1);
        std::fflush(stdout);
        box->button(QMessageBox::Ok)->click();
    });
    answerer.start(50);
    QTimer::singleShot(20000, [] {
        std::printf("rec-helper: the loop did not end\n");
        QCoreApplication::exit(3);
    });

    pipelineThread pipeline;
    for (const QString &event : QString::fromLatin1(argv[1]).split(','))
        pipeline.events << event.toInt();
    QObject::connect(&pipeline, &pipelineThread::sendMsgToMain, hub, &wndMgr::onRecvTheardMsg);
    pipeline.start();

    const int code = app.exec();
    pipeline.wait();
    QStringList events;
    for (int type : log->types())
        events << QString::number(type);
    std::printf("rec-helper: events %s\n", qPrintable(events.join(' ')));
    std::printf("rec-helper: messages=%d\n", messages);
    std::printf("rec-helper: loop ended with %d\n", code);
    std::fflush(stdout);
    return code == kRestartCode ? 0 : 1;
}

#include "rec_failure_helper.moc"

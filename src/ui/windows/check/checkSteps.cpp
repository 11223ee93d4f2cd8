#include "ui/windows/check/checkSteps.h"

#include "core/log.h"
#include "core/probeFailure.h"
#include "core/userMgr.h"
#include "diag/cmdProbe.h"
#include "diag/msgThread.h"
#include "ui/windows/common/windowHelpers.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QFile>
#include <QFontDatabase>
#include <QProcess>
#include <QTextEdit>
#include <QTimer>

namespace {

const int kTickMs = 1000;
// A hosts file is a few kilobytes; the manifest keeps no more than this.
const qint64 kHostsLimitBytes = 1 << 20;

// True once `seconds` have passed on the monotonic clock since `shown`.
// Until then the next tick is brought forward to the moment the wait ends, so
// the page is confirmable neither early (a whole-second clock that turns just
// after the start would cut a second off) nor a whole tick late.
bool waitIsOver(QTimer *timer, const QElapsedTimer &shown, int seconds)
{
    const qint64 left = seconds * 1000LL - shown.elapsed();
    if (left <= 0)
        return true;
    timer->start(static_cast<int>(qMin<qint64>(kTickMs, left)));
    return false;
}

QTextEdit *makeOutputBox(QWidget *page)
{
    auto *box = new QTextEdit(page);
    box->setObjectName(QStringLiteral("outputBox"));
    box->move(20, 100);
    box->setFixedSize(620, 250);
    // Console output lines up in columns only in a fixed-pitch face.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    box->setFont(font);
    return box;
}

QString waitText()
{
    return QString::fromUtf8("读取中，请稍后...");
}

void postCommand(msgThread *worker, const QString &cmdLine, WND_EVENT_TYPE answer)
{
    const CVarList request = workerRequest::command(cmdLine, answer);
    // Posted under the wizard's own name: no other window's cancel reaches
    // it, so the page that waits for it always gets its answer.
    worker->post(request, checkStep::wizardOwner());
}

QString answerText(const CVarList &args)
{
    return QString::fromStdString(args.GetStringValue(1));
}

} // namespace

checkStep1::checkStep1(QWidget *parent)
    : checkStep(parent)
{
    setPicture(1);
}

// ---- step 2: task manager ----------------------------------------------------

checkStep2::checkStep2(QWidget *parent)
    : checkStep(parent)
{
    setPicture(2);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &checkStep2::timeUpdate);
}

void checkStep2::show()
{
    lockCheckBox();
    m_shown.start();
    m_timer->start(kTickMs);
    // A missing task manager does not hold the step: the wait still ends.
    if (!startTaskManager())
        writeLog("qxdbg checkStep2: no task manager could be started");
}

void checkStep2::timeUpdate()
{
    if (!waitIsOver(m_timer, m_shown, kWaitSeconds))
        return;
    m_timer->stop();
    checkBox()->show();
}

checkStep3::checkStep3(QWidget *parent)
    : checkStep(parent)
{
    setPicture(3);
}

checkStep4::checkStep4(QWidget *parent)
    : checkStep(parent)
{
    setPicture(4);
}

// ---- step 5: hosts file ------------------------------------------------------

checkStep5::checkStep5(QWidget *parent)
    : checkStep(parent)
{
    setPicture(4);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &checkStep5::timeUpdate);
}

void checkStep5::show()
{
    lockCheckBox();
    m_shown.start();
    m_timer->start(kTickMs);
    closeViewer();
    m_hosts = QJsonObject();
    const QString hosts = hostsFilePath();
    QFile file(hosts);
    m_hosts.insert("hostsFile", hosts);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.read(kHostsLimitBytes);
        m_hosts.insert("hostsSha256",
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        m_hosts.insert("hostsText", QString::fromLocal8Bit(bytes));
    } else {
        m_hosts.insert("hostsError", file.errorString());
    }
    m_viewer = startHostsViewer(this);
    if (!m_viewer)
        writeLog("qxdbg checkStep5: no viewer for the hosts file could be started");
}

void checkStep5::timeUpdate()
{
    if (!waitIsOver(m_timer, m_shown, kWaitSeconds))
        return;
    closeViewer();
    m_timer->stop();
    checkBox()->show();
}

void checkStep5::closeViewer()
{
    if (!m_viewer)
        return;
    // close() kills the viewer and reaps it.
    m_viewer->close();
    delete m_viewer;
    m_viewer = nullptr;
}

// ---- step 6: ipconfig ----------------------------------------------------------

checkStep6::checkStep6(QWidget *parent)
    : checkStep(parent)
{
    setPicture(5);
    m_output = makeOutputBox(this);
}

void checkStep6::show()
{
    lockCheckBox();
    trace("qxdbg checkStep6::show\n");
    m_answer.clear();
    m_output->setPlainText(waitText());
    postCommand(
        infoThread::instance(), QStringLiteral("ipconfig/all"), WND_EVENT_TYPE_CHECK_GET_INFO_IPCONFIG);
}

void checkStep6::onEvent(WND_EVENT_TYPE type, CVarList args)
{
    if (type != WND_EVENT_TYPE_CHECK_GET_INFO_IPCONFIG)
        return;
    m_answer = answerText(args);
    m_output->setPlainText(m_answer);
    checkBox()->show();
}

// ---- step 7: ping ----------------------------------------------------------------

checkStep7::checkStep7(QWidget *parent)
    : checkStep(parent)
{
    setPicture(6);
    m_output = makeOutputBox(this);
    checkBox()->hide();
}

void checkStep7::show()
{
    lockCheckBox();
    trace("qxdbg checkStep7::show\n");
    m_answer.clear();
    m_output->setPlainText(waitText());
    postCommand(infoThread::instance(), QStringLiteral("ping -n 10 ") + userMgr::instance()->targetHost,
        WND_EVENT_TYPE_CHECK_GET_INFO_PING);
}

void checkStep7::onEvent(WND_EVENT_TYPE type, CVarList args)
{
    if (type != WND_EVENT_TYPE_CHECK_GET_INFO_PING)
        return;
    const QString text = answerText(args);
    m_answer = text;
    m_output->setPlainText(probeFailure::withExplanation(text));
    userMgr::instance()->pingText = text;
    checkBox()->show();
}

// ---- step 8: tracert ---------------------------------------------------------------

checkStep8::checkStep8(QWidget *parent)
    : checkStep(parent)
{
    setPicture(7);
    m_output = makeOutputBox(this);
    checkBox()->hide();
}

void checkStep8::show()
{
    checkStep::show();
    trace("qxdbg checkStep8::show\n");
}

void checkStep8::onEvent(WND_EVENT_TYPE type, CVarList args)
{
    if (type == WND_EVENT_TYPE_SHOW_CHECK) {
        m_answer.clear();
        m_output->setPlainText(QString::fromUtf8("tracert命令较为耗时，读取中，请稍后..."));
    } else if (type == WND_EVENT_TYPE_CHECK_GET_INFO_TRACERT) {
        const QString text = answerText(args);
        m_answer = text;
        m_output->setPlainText(probeFailure::withExplanation(text));
        userMgr::instance()->tracertText = text;
        checkBox()->show();
    }
}

/*
 * Runs a row of checkStep pages as a wizard. The show event opens it on the first page, each
 * page's over signal reports that page and moves on to the next, and after the last one the window
 * hides and sends the event that brings up the next window. m_current ties this together: showStep
 * sets it and onStepOver reads it to know which page was confirmed. The recording's form decides
 * how many pages take part, and the workers' answers are passed on to the pages.
 */
#include "ui/windows/check/checkWnd.h"

#include "core/log.h"
#include "core/userMgr.h"
#include "core/wndMgr.h"
#include "diag/msgThread.h"
#include "ui/widgets/cImg.h"
#include "ui/windows/check/checkSteps.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>

namespace {
const int kPageTop = 80;
// Ping and tracert need a target host: a recording of another form has no
// such pages.
const int kHostSteps = 2;
} // namespace

checkWnd::checkWnd(QWidget *parent)
    : baseWnd(parent)
{
    setBackground("res/check/bg");
    setDragArea(0, 0, contentSize().width(), 85);

    m_logo = new cImg(backgroundWidget());
    m_logo->setImage(QStringLiteral("res/check/logo.png"));
    m_logo->move(10, 10);

    m_title = new QLabel(backgroundWidget());
    m_title->setObjectName(QStringLiteral("titleLabel"));
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setFamilies({ QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei") });
    font.setPointSize(12);
    m_title->setFont(font);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(palette);
    m_title->setText(QString::fromUtf8("检测环节"));
    m_title->adjustSize();
    m_title->move(m_logo->x() + m_logo->width() + 30,
        m_logo->y() + m_logo->height() / 2 - QFontMetrics(font).height() / 2);

    addStep(new checkStep1(this));
    addStep(new checkStep2(this));
    addStep(new checkStep3(this));
    addStep(new checkStep4(this));
    addStep(new checkStep5(this));
    addStep(new checkStep6(this));
    addStep(new checkStep7(this));
    addStep(new checkStep8(this));
}

void checkWnd::addStep(checkStep *step)
{
    // Appending fixes the page's index, so the order of the addStep calls is the order of the
    // wizard. The two host pages have to be added last, because activeStepCount cuts from the end.
    m_steps.push_back(step);
    // The pages are children of the window, whose transparent shadow border
    // lies around the picture: place them in the picture's coordinates, as
    // every other control, so they sit centred on it.
    step->move(shadowWidth() + (contentSize().width() - checkStep::kPageWidth) / 2, shadowWidth() + kPageTop);
    step->hide();
    connect(step, &checkStep::over, this, &checkWnd::onStepOver);
}

int checkWnd::activeStepCount() const
{
    const int n = stepCount();
    // With the constructor's eight pages, form 0 uses all 8 and any other form uses 6, so the last
    // page shown is then index 5.
    return userMgr::instance()->recordForm != 0 ? n - kHostSteps : n;
}

void checkWnd::showStep(int index)
{
    // Tested before m_current changes, so a refused index leaves the current page in place.
    if (index < 0 || index >= activeStepCount())
        return;
    m_current = index;
    for (int i = 0; i < stepCount(); ++i) {
        checkStep *page = m_steps[static_cast<size_t>(i)];
        if (i == index) {
            page->show(); // the step's start action
            page->setVisible(true);
        } else {
            page->setVisible(false);
        }
    }
}

namespace {

// One sink for the whole process, handed out by reference so that the static setter can assign it.
// It is empty until set, and onStepOver then skips the report.
checkWnd::checkSink &sinkOfChecks()
{
    static checkWnd::checkSink sink;
    return sink;
}

} // namespace

void checkWnd::setCheckSink(checkSink sink)
{
    sinkOfChecks() = std::move(sink);
}

void checkWnd::onStepOver()
{
    trace("qxdbg onStepOver\n");
    // Has to run before showStep, which moves m_current past the confirmed page. The reported page
    // number counts from 1, so index 0 becomes page 1.
    if (sinkOfChecks() && m_current >= 0 && m_current < static_cast<int>(m_steps.size())) {
        QJsonObject check = m_steps[static_cast<size_t>(m_current)]->shownForEvidence();
        check.insert("page", m_current + 1);
        check.insert("confirmedUtc", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        sinkOfChecks()(check);
    }
    if (m_current < activeStepCount() - 1) {
        showStep(m_current + 1);
        return;
    }
    trace("qxdbg onStepOver over\n");
    hide();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_NET_INFO);
}

void checkWnd::onEvent(WND_EVENT_TYPE type, CVarList args)
{
    switch (type) {
    case WND_EVENT_TYPE_SHOW_CHECK: {
        userMgr *session = userMgr::instance();
        if (session->checkPending) {
            show();
            session->dialogParent = this;
            showStep(0);
            // Until the flag is set again, a further show event skips the wizard and goes straight
            // on to the net info window.
            session->checkPending = false;
            if (session->recordForm == 0) {
                // Posted as the wizard opens and not when its page comes up, so the trace runs
                // while the user goes through the earlier pages.
                tracertThread::instance()->post(
                    workerRequest::command(QStringLiteral("tracert ") + session->targetHost,
                        WND_EVENT_TYPE_CHECK_GET_INFO_TRACERT),
                    checkStep::wizardOwner());
            }
        } else {
            wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_NET_INFO);
        }
        for (checkStep *page : m_steps)
            page->onEvent(type, args);
        break;
    }
    case WND_EVENT_TYPE_HIDE_CHECK:
        hide();
        break;
    default:
        // The workers' answers to the pages' requests (26 to 29).
        if (type >= WND_EVENT_TYPE_CHECK_GET_INFO_TRACERT && type <= WND_EVENT_TYPE_CHECK_GET_INFO_PING + 1) {
            // Each page gets the answer, hidden ones too, since it may arrive before the page that
            // needs it is on screen.
            for (checkStep *page : m_steps)
                page->onEvent(type, args);
        }
        break;
    }
}

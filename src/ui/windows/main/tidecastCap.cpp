/*
 * Collects the recording settings, keeps them in the shared userMgr session and drives the
 * videoMgr pipeline from them. A recording runs in two stages: begin checks the address,
 * configures the pipeline and hands over to the countdown, and startRecording starts the pipeline
 * only when the main window passes on the start event. Stop also travels as an event, so the
 * button and a failed push end in the same stopRecording. The begin and stop buttons share one
 * spot, and their visibility shows which stage the page is in.
 */
#include "ui/windows/main/tidecastCap.h"

#include "capture/videoMgr.h"
#include "core/configMgr.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/userMgr.h"
#include "core/wndMgr.h"
#include "diag/urlCheck.h"
#include "net/netMgr.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cImg.h"
#include "ui/windows/common/diagWorkers.h"
#include "ui/windows/common/windowHelpers.h"

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QTextEdit>
#include <QTime>
#include <QTimer>

namespace {
const int kPageW = 810;
const int kPageH = 470;
const int kLabelX = 50;
// Left edges of the choices in a row. The column passed to choice() indexes this array, so it must
// be 0, 1 or 2.
const int kColumnX[] = { 160, 270, 380 };
// These ids serve as button group ids and are stored unchanged in session->recordForm. They are
// not positions: the second button has id 2.
const int kFormWebsite = 0;
const int kFormOther = 2;

QLabel *rowLabel(QWidget *parent, const char *text, const char *name, int y)
{
    QLabel *label = new QLabel(QString::fromUtf8(text), parent);
    // No layout manages the page, so each label has to be sized to its text by hand before it is
    // placed.
    label->setObjectName(QString::fromLatin1(name));
    label->adjustSize();
    label->move(kLabelX, y);
    return label;
}

QRadioButton *choice(QWidget *parent, const char *text, const char *name, int column, int y)
{
    QRadioButton *btn = new QRadioButton(QString::fromUtf8(text), parent);
    btn->setObjectName(QString::fromLatin1(name));
    btn->adjustSize();
    btn->move(kColumnX[column], y);
    return btn;
}
} // namespace

tidecastCap::tidecastCap(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kPageW, kPageH);

    // The keys are the numbers stored in the configuration; the values are what the pipeline
    // receives. A stored quality of 1 means "main", and a stored fps of 2 means 30.
    m_qualityTable = { { 0, "baseline" }, { 1, "main" }, { 2, "high444" } };
    m_fpsTable = { { 0, 10 }, { 1, 20 }, { 2, 30 }, { 3, 40 }, { 4, 50 } };

    // A stored quality that names no entry (a hand-edited file) would give
    // the encoder an empty profile and fail every recording: use the first.
    configMgr *config = configMgr::instance();
    int quality = config->getInt("quality", 0);
    if (!m_qualityTable.contains(quality))
        quality = 0;

    m_qualityLabel = rowLabel(this, "画质：", "qualityLabel", 40);
    m_basicBtn = choice(this, "基本画质", "basicBtn", 0, 38);
    m_mainstreamBtn = choice(this, "主流画质", "mainstreamBtn", 1, 38);
    m_hdBtn = choice(this, "高清画质", "hdBtn", 2, 38);
    m_qualityGroup = new QButtonGroup(this);
    // The group ids equal the keys of m_qualityTable, so the toggle handler can look up and store
    // the id directly. A new quality needs both.
    m_qualityGroup->addButton(m_basicBtn, 0);
    m_qualityGroup->addButton(m_mainstreamBtn, 1);
    m_qualityGroup->addButton(m_hdBtn, 2);
    // The check mark shows the quality the next recording will really use.
    m_qualityGroup->button(quality)->setChecked(true);
    // Connected after the stored choice is checked, so restoring it does not write the
    // configuration again.
    connect(m_qualityGroup, &QButtonGroup::idToggled, this, &tidecastCap::on_group_quality_toggled);

    m_formLabel = rowLabel(this, "录制形式：", "formLabel", 78);
    m_formGroup = new QButtonGroup(this);
    m_websiteBtn = choice(this, "网站", "websiteBtn", 0, 76);
    m_otherBtn = choice(this, "其他", "otherBtn", 1, 76);
    m_formGroup->addButton(m_websiteBtn, kFormWebsite);
    m_formGroup->addButton(m_otherBtn, kFormOther);
    m_websiteBtn->setChecked(true);
    connect(m_formGroup, &QButtonGroup::idToggled, this, &tidecastCap::on_group_cap_style_toggled);

    m_addressLabel = rowLabel(this, "输入待取证目标网址：", "addressLabel", 116);

    m_addressBg = new cImg(this);
    m_addressBg->setObjectName("addressBg");
    m_addressBg->setImage("res/main/config/edit_bg.png", 1.0f);
    m_addressBg->move(kLabelX, 154);
    m_addressEdit = new QTextEdit(m_addressBg);
    m_addressEdit->setObjectName("addressEdit");
    m_addressEdit->move(15, 15);
    // The editor sits 15 pixels inside the background on both sides: a width of 700 leaves 670.
    // qMax keeps the size from going negative when the background is narrower than 30.
    m_addressEdit->setFixedSize(qMax(0, m_addressBg->width() - 30), 140);
    m_addressEdit->setStyleSheet("background-color:rgba(0,0,0,0);border:0px;");
    m_addressEdit->setAcceptRichText(false);
    m_addressEdit->setPlainText(QString());
    connect(m_addressEdit, &QTextEdit::textChanged, this, &tidecastCap::onTextChangedText);

    m_beginBtn = new cButton(this);
    m_beginBtn->setObjectName("beginBtn");
    m_beginBtn->setImage("res/main/config/btn_begin");
    m_stopBtn = new cButton(this);
    m_stopBtn->setObjectName("stopBtn");
    m_stopBtn->setImage("res/main/config/btn_stop");
    const int btnX = m_addressBg->x() + 10;
    // Six pixels above the background's lower edge: with y 154, height 200 and a button of height
    // 30, the result is 318.
    const int btnY = m_addressBg->y() + m_addressBg->height() - m_beginBtn->height() - 6;
    m_beginBtn->move(btnX, btnY);
    m_stopBtn->move(btnX, btnY);
    m_stopBtn->hide();
    connect(m_beginBtn, &QPushButton::clicked, this, &tidecastCap::onClickBtnBegin);
    connect(m_stopBtn, &QPushButton::clicked, this, &tidecastCap::onClickBtnStop);

    m_split = new cImg(this);
    m_split->setObjectName("split");
    m_split->setImage("res/main/config/img_split.png", 1.0f);
    m_split->move(btnX + m_beginBtn->width() + 20, btnY + 5);

    m_durationTimer = new QTimer(this);
    connect(m_durationTimer, &QTimer::timeout, this, &tidecastCap::timeUpdate);
    QFont durationFont(QString::fromUtf8("微软雅黑"));
    durationFont.setPointSize(11);
    durationFont.setBold(false);
    durationFont.setItalic(false);
    m_durationLabel = new QLabel(durationText(0), this);
    m_durationLabel->setObjectName("durationLabel");
    m_durationLabel->setFont(durationFont);
    m_durationLabel->adjustSize();
    m_durationLabel->move(m_split->x() + m_split->width() + 20,
        m_split->y() + (m_split->height() - m_durationLabel->height()) / 2);

    // The session is seeded here because the toggle handlers run only on a later change. Without
    // this, a begin with untouched settings would use whatever the session held before.
    userMgr *session = userMgr::instance();
    session->qualityProfile = m_qualityTable.value(quality);
    session->drawMouse = config->getBool("drawMouse", false);
    session->fpsValue = m_fpsTable.value(config->getInt("fps", 0), 0);
    session->recordForm = 0;
}

bool tidecastCap::durationTimerActive() const
{
    return m_durationTimer->isActive();
}

QString tidecastCap::durationText(qint64 elapsedSeconds)
{
    // 3725 seconds show as 01:02:05 and 86400 as 00:00:00. A negative value, possible when the
    // clock is set back, counts as zero.
    const qint64 secondsOfDay = qMax<qint64>(0, elapsedSeconds) % 86400;
    return QString::fromUtf8("录制时长：")
        + QTime(0, 0).addSecs(static_cast<int>(secondsOfDay)).toString(QStringLiteral("hh:mm:ss"));
}

QString tidecastCap::pushUrl(const QString &liveBase, const QString &videoName, const QString &streamKey)
{
    // The parts are joined as they are, with no separator added, so liveBase must already end with
    // one: "base/", "42_3_100" and "k" give "base/42_3_100?key=k".
    return liveBase + videoName + QStringLiteral("?key=") + streamKey;
}

void tidecastCap::on_group_quality_toggled(int index, bool checked)
{
    trace("qxdbg on_group_quality_toggled index=%d b=%d\n", index, checked ? 1 : 0);
    // One change of choice fires twice, once for the button that goes off and once for the one
    // that comes on. Only the second carries the new id.
    if (!checked)
        return;
    configMgr *config = configMgr::instance();
    config->setValue("quality", index);
    // Only the session changes here; the pipeline takes the profile at the next begin.
    userMgr::instance()->qualityProfile = m_qualityTable.value(config->getInt("quality", 0));
}

void tidecastCap::on_group_cap_style_toggled(int index, bool checked)
{
    trace("qxdbg on_group_cap_style_toggled\n");
    if (!checked)
        return;
    userMgr::instance()->recordForm = index;
    // Hiding the editor keeps its text, so it is there again when the user switches back.
    m_addressEdit->setVisible(index == kFormWebsite);
}

void tidecastCap::onTextChangedText()
{
    trace("qxdbg onTextChangedText\n");
    userMgr *session = userMgr::instance();
    // Runs on every edit, so the session may hold a half-typed address. Validation waits for
    // begin.
    session->targetUrl = m_addressEdit->toPlainText();
    session->targetHost = QString::fromStdString(getHost(session->targetUrl.toUtf8().toStdString()));
}

void tidecastCap::onClickBtnBegin()
{
    trace("qxdbg onClickBtnBegin\n");
    userMgr *session = userMgr::instance();
    // Both checks come before any state changes, so a rejected address leaves the page ready for
    // another try. The other form needs no address and skips them.
    if (session->recordForm == kFormWebsite) {
        const QString address = m_addressEdit->toPlainText();
        if (address.isEmpty()) {
            showInfo(this, QString::fromUtf8("请输入待取证的目标网址"));
            return;
        }
        if (!isValidUrl(address.toUtf8().toStdString())) {
            showInfo(nullptr, QString::fromUtf8("网址错误，请检查网址是否正确"));
            return;
        }
        // The recording's target is what the box says now.
        session->targetUrl = address;
        session->targetHost = QString::fromStdString(getHost(address.toUtf8().toStdString()));
    }
    // Taken before the countdown, so it is earlier than the start time set in startRecording,
    // which passes it on with the account data.
    m_beginPressedUtc = QDateTime::currentDateTimeUtc();
    m_beginBtn->hide();
    m_stopBtn->show();

    const bool suspension = configMgr::instance()->getBool("suspension", false);

    // Only configures the pipeline; start() is called in startRecording, after the countdown.
    videoMgr *pipeline = videoMgr::instance();
    pipeline->setDrawMouse(session->drawMouse);
    pipeline->setFps(session->fpsValue);
    pipeline->setQuality(session->qualityProfile);

    session->checkPending = true;
    // User 42 at second 1700000000 gets "42_3_1700000000". The time part tells one user's
    // recordings apart.
    session->videoName
        = QString::number(session->userId) + QStringLiteral("_3_") + QString::number(uiNowSeconds());
    const QString url = pushUrl(settings::liveBase(), session->videoName, settings::streamKey());
    pipeline->setUrl(url.toLatin1().toStdString());

    writeLog("qxdbg suspension=%d", suspension ? 1 : 0);

    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_MAIN);
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_TIMING);
    // Live again once the countdown is over and the push has been started.
    m_stopBtn->setEnabled(false);
}

void tidecastCap::onClickBtnStop()
{
    trace("qxdbg onClickBtnStop\n");
    // Does not stop anything itself: the main window receives the event and calls stopRecording
    // through the shell.
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
}

void tidecastCap::startRecording(const QString &videoName)
{
    m_startTime = static_cast<quint32>(uiNowSeconds());
    m_durationTimer->start(1000);
    const userMgr *session = userMgr::instance();
    // The manifest of the recording says what it was made of; the token and
    // the stream key are kept out of it.
    videoMgr::instance()->setEvidenceContext(session->recordForm == 0 ? session->targetUrl : QString(),
        session->recordForm, session->deviceInfo, { session->token, settings::streamKey() });
    // Context and account are both handed over before start(), so the pipeline has them from the
    // first moment of the recording.
    videoMgr::instance()->setEvidenceAccount(session->userId, session->loginMethod, m_beginPressedUtc);
    videoMgr::instance()->start(videoName.toLatin1().toStdString());
    // The wizard and the recording window ask the workers from now on.
    diagWorkers::startForRecording();
}

void tidecastCap::stopRecording()
{
    m_beginBtn->show();
    m_stopBtn->hide();
    // The label keeps the final time after the timer stops, until the next recording's first tick
    // or a logout replaces it.
    m_durationTimer->stop();
    videoMgr::instance()->stop();
    diagWorkers::stopAfterRecording();
}

void tidecastCap::enableStop()
{
    m_stopBtn->setEnabled(true);
}

void tidecastCap::clearForNextUser()
{
    // Clearing the editor fires onTextChangedText, which empties the
    // session's address and host.
    m_addressEdit->clear();
    m_durationLabel->setText(durationText(0));
    m_durationLabel->adjustSize();
}

void tidecastCap::timeUpdate()
{
    // Computed from the clock and not by counting ticks, so late ticks add no error. A start at
    // 1000 and a clock at 1065 show 00:01:05.
    const qint64 elapsed = uiNowSeconds() - static_cast<qint64>(m_startTime);
    m_durationLabel->setText(durationText(elapsed));
    m_durationLabel->adjustSize();
}

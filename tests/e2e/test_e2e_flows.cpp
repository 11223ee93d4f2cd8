// The whole product, end to end: the real client binary on a private Xvfb,
// driven with xdotool like a user, against the stand-in service and
// nginx-rtmp on loopback.
//
//   websiteFlow  password sign-in, quality and "网站" form, a loopback target,
//                countdown, the eight wizard steps, the recording window
//                filling (IP, DNS, MAC, ping, tracert), stop after ~20 s, the
//                record page, commit with title and description, file list,
//                download through the save dialog; then the FLV, the local
//                copy, the service's state and the log are checked.
//   qrOtherFlow  QR sign-in confirmed as the phone app would, a recording in
//                the "其他" form (six steps, no probes), log out.
//   restartFlow  the screen changes size during a recording: the message, the
//                restart, and the new process at the login window.
//   twoRecordingsFlow  two website recordings one after the other in one
//                client process, with a ping that takes its ten seconds:
//                every wizard page passes both times (the recording window's
//                periodic ping of the first must not take the second
//                wizard's requests), and the second recording window fills.
//   breakAcrossRestartFlow  the live server dies mid-recording: the window
//                says so at once and names the break time at stop; the
//                client is quit and started again, and committing that
//                recording asks first, from its manifest on disk.
//
// Run one flow per process: test_e2e_flows <flow>. Where the machine allows
// no private mount namespace (or PELMAR_E2E_NO_NAMESPACE=1), the target name
// is not resolved and the flows check the programs' error texts instead.
// Pictures of what the flows
// saw go to <build>/tests/e2e_screens; with PELMAR_E2E_DOC_SCREENS set, the
// pictures of the README go there too (scripts/screenshots.sh).

#include "e2eDriver.h"

#include "ui/widgets/messageBoxLook.h"
#include <QApplication>
#include <QCryptographicHash>
#include <QHostInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTranslator>
#include <QtTest>

#include <functional>

using namespace e2e;

namespace {

const char *const kAccount = "13800138000";
const char *const kPassword = "pelmar123";
const char *const kCode = "123456";
const int kUserId = 42;
const char *const kTarget = "www.pelmar-e2e.com";

// Colours of the pictures (res/README.md): the accent of filled buttons.
const QColor kAccent(0x2f, 0x7c, 0xf6);

// Where the controls are, in the coordinates of their window's picture. The
// windows place them relative to the picture sizes; these follow the same
// rules, so they hold as long as the window code does.
struct Layout
{
    QSize login, main, check, infoSmall, info, commit, fileList, countdown;
    QSize loginEdit, loginButton, ewmButton;
    QSize editBg, beginButton, closeButton, logoutButton;
    QSize commitTitleBox, commitDescriptionBox, commitButtonSize;

    // login
    int boxX() const { return (login.width() - loginEdit.width()) / 2; }
    QPoint account() const
    {
        return QRect(boxX(), login.height() - 290, loginEdit.width(), loginEdit.height()).center();
    }
    QPoint password() const { return account() + QPoint(0, loginEdit.height() + 18); }
    QPoint code() const { return password() + QPoint(0, loginEdit.height() + 18); }
    QPoint loginButtonAt() const
    {
        const int top = code().y() + loginEdit.height() / 2 + 20;
        return QRect(
            (login.width() - loginButton.width()) / 2, top, loginButton.width(), loginButton.height())
            .center();
    }
    QPoint ewm() const
    {
        return QRect(
            boxX() + loginEdit.width() - ewmButton.width(), 225, ewmButton.width(), ewmButton.height())
            .center();
    }
    QRect qrArea() const { return QRect((login.width() - 180) / 2 - 10, 185 - 10, 200, 200); }

    // main window: the capture shell at (0, 115), its pages at (110, 0)
    QPoint leftButton(int index) const { return QPoint(7 + 48, 115 + 7 + index * (84 + 7) + 42); }
    QPoint page(int x, int y) const { return QPoint(110 + x, 115 + y); }
    QPoint radio(int column, int row) const
    {
        return page(160 + 110 * column + 8, (row == 0 ? 38 : 76) + 10);
    }
    QPoint addressEditor() const { return page(50 + 15 + (editBg.width() - 30) / 2, 154 + 15 + 70); }
    QPoint begin() const
    {
        return page(60 + beginButton.width() / 2,
            154 + editBg.height() - beginButton.height() - 6 + beginButton.height() / 2);
    }
    QPoint mainClose() const
    {
        return QPoint(main.width() - closeButton.width() - 10 + closeButton.width() / 2, 25);
    }
    QPoint logout() const
    {
        // 60 px left of the minimise button, which is 15 px left of the close
        // button; both title buttons share one size
        const int minX = main.width() - closeButton.width() - 10 - 15 - closeButton.width();
        return QRect(minX - 60 - logoutButton.width(), 13, logoutButton.width(), logoutButton.height())
            .center();
    }
    // record table at (20, 30) of the page: a 32 px header, rows of 30 px,
    // columns 240, 190, 190, 150
    QRect recordRow(int row) const { return QRect(page(20, 30 + 32 + 30 * row), QSize(770, 30)); }
    QRect recordActions(int row) const { return recordRow(row).adjusted(620, 0, 0, 0); }
    QRect recordName(int row) const { return QRect(recordRow(row).topLeft(), QSize(240, 30)); }

    // check wizard: pages of 660 x 500 at (20, 80); check box at y 440 and
    // the next button at y 470 of the page, both centred
    QPoint checkBox() const { return QPoint(check.width() / 2, 80 + 440 + 10); }
    QPoint next() const { return QPoint(check.width() / 2, 80 + 470 + 14); }

    // recording window
    QPoint more() const
    {
        return QPoint(infoSmall.width() - 20 - 36 - 10 + 10, infoSmall.height() - 20 - 10 + 10);
    }
    QPoint stopSmall() const { return QPoint(infoSmall.width() - 36 - 10 + 18, infoSmall.height() / 2); }
    QPoint stopLarge() const { return QPoint(550 + 18, 40); }
    QRect infoRow() const { return QRect(0, info.height() - 40, info.width() - 40, 40); }
    QRect pingView() const { return QRect(20, 185, 270, 235); }
    QRect tracertView() const { return QRect(300, 185, 300, 235); }

    // commit window: the boxes and the button are placed in window
    // coordinates (border included), 15 px apart from (30, 35)
    QRect commitTitleRect() const
    {
        return QRect(QPoint(30, 35) - QPoint(kBorderPx, kBorderPx), commitTitleBox);
    }
    QRect commitDescriptionRect() const
    {
        return QRect(commitTitleRect().bottomLeft() + QPoint(0, 1 + 15), commitDescriptionBox);
    }
    QPoint commitTitle() const { return commitTitleRect().center(); }
    QPoint commitDescription() const { return commitDescriptionRect().center(); }
    QPoint commitButton() const
    {
        return QRect(QPoint((commit.width() - commitButtonSize.width()) / 2,
                         commitDescriptionRect().bottom() + 1 + 15),
            commitButtonSize)
            .center();
    }

    // file list: table at window (20, 20), close button at the bottom
    QRect fileTable() const { return QRect(10, 10, fileList.width() - 40, fileList.height() - 70); }
    QPoint fileListClose() const
    {
        return QPoint(fileList.width() / 2, fileList.height() - 30 - 10 + 15 - kBorderPx);
    }
};

QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The hardware addresses of this machine's interfaces, as the client writes
// them (upper case, colons).
QStringList machineMacs()
{
    QStringList macs;
    for (const QString &name :
        QDir("/sys/class/net").entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString mac = readText("/sys/class/net/" + name + "/address").trimmed().toUpper();
        if (name != "lo" && !mac.isEmpty() && mac != "00:00:00:00:00:00")
            macs << mac;
    }
    return macs;
}

// A text with everything but letters and digits removed, for comparing what
// tesseract read with what was expected.
QString bare(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c.isLetterOrNumber())
            out += c.toUpper();
    }
    return out;
}

// The same for numbers (addresses): a letter O read for a zero counts as one.
QString bareNumber(const QString &text)
{
    return bare(text).replace(QLatin1Char('O'), QLatin1Char('0'));
}

} // namespace

class TestE2eFlows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void websiteFlow();
    void qrOtherFlow();
    void restartFlow();
    void twoRecordingsFlow();
    void breakAcrossRestartFlow();
    void wineFlow();

private:
    // ---- steps; each returns false and sets m_why when it cannot go on ----
    bool fail(const QString &why);
    bool startAll();
    bool startClient();
    bool killLiveServer();
    qint64 manifestBreakMs();
    bool expectTrace(const QString &needle, int timeoutMs);
    Window waitWindow(const QSize &content, int timeoutMs, const QString &what, bool settles = true);
    Window waitNamed(const QString &name, int timeoutMs);
    bool waitNoWindow(const QSize &content, int timeoutMs, const QString &what);
    bool waitPainted(const QRect &area, bool settles = true);
    bool showsLogin(const QSize &screen);
    bool passwordLogin(const Window &login);
    bool qrLogin(const Window &login);
    bool configure(bool website, int quality);
    bool beginRecording(const QString &profile);
    // `beforeNext`, when given, runs with the step number just before its
    // next button is pressed.
    bool walkWizard(int steps, const std::function<void(int)> &beforeNext = {});
    bool watchRecordingWindow(bool website, bool shownExpanded = false);
    bool stopRecording(bool expanded, qint64 minRecordingMs);
    bool openRecords();
    // `question`, when given, is the question the commit must ask first
    // (answered yes).
    bool commitRecording(
        const QString &title, const QString &description, const QString &question = QString());
    bool downloadRecording(const QString &savePath);
    // Empty `keys`: its first button is clicked (a notice that does not take
    // the keyboard).
    bool answerMessage(const QString &text, const QString &keys, bool question = false);
    bool quitFromMain(int expectedStatus);
    bool checkFlv(const QString &path, const QSize &frame, double expectedSeconds);
    bool checkLocalCopy();
    bool checkManifest(const QString &end, int frames);
    bool checkService(const QString &title, const QString &description);
    bool checkLog(bool ended);
    QString findVideoName();

    void keep(const QString &name, const QRect &area = QRect());
    void note(const QString &what);
    void keepDoc(const QString &name, const QRect &area);
    QImage referenceMessage(const QString &text, bool question, QRect *labelRect, QRect *firstButton);

    QString m_work;
    QString m_resDir;
    Layout m_layout;
    bool m_privateFiles = false;
    QString m_privateNote;
    NxDomainServer m_dns;
    std::unique_ptr<Standin> m_standin;
    std::unique_ptr<Client> m_client;
    Window m_main;
    QString m_why;
    QString m_videoName;
    qint64 m_pushStartMs = -1;
    qint64 m_stopMs = -1;
    int m_screenshotIndex = 0;
    QSize m_screen;
    bool m_resized = false;
};

// ---- set-up ----------------------------------------------------------------------

void TestE2eFlows::initTestCase()
{
    m_work = qEnvironmentVariable("PELMAR_TEST_WORK", QDir::tempPath());
    m_resDir = QStringLiteral(PELMAR_RUNTIME_DIR "/res");
    QVERIFY2(QFileInfo::exists(Client::binary()), "build the target pelmar first");
    QVERIFY2(QFileInfo::exists(QStringLiteral(PELMAR_RUNTIME_DIR "/pelmar-standin")),
        "build pelmar-standin first");
    for (const char *tool : { "xdotool", "ffprobe", "ffmpeg", "zbarimg", "tesseract", "nginx" })
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
            qPrintable(QString("%1 is missing: run scripts/setup.sh").arg(tool)));
    QVERIFY2(QGuiApplication::primaryScreen(), "no X display");
    m_screen = QGuiApplication::primaryScreen()->size();

    auto pic = [this](const char *base) { return pictureSize(m_resDir, QString::fromLatin1(base)); };
    m_layout.login = pic("login/login_bg");
    m_layout.main = pic("main/main_bg");
    m_layout.check = pic("check/bg");
    m_layout.infoSmall = pic("new_net_info/bg_small");
    m_layout.info = pic("new_net_info/bg");
    m_layout.commit = pic("main/commit/main_commit_wnd_bg");
    m_layout.fileList = pic("main/fileList/bg");
    m_layout.countdown = QSize(200, 200); // the countdown number, no picture
    m_layout.loginEdit = pic("login/edit");
    m_layout.loginButton = pic("login/btn_login");
    m_layout.ewmButton = pic("login/btn_ewm");
    m_layout.editBg = pic("main/config/edit_bg");
    m_layout.beginButton = pic("main/config/btn_begin");
    m_layout.closeButton = pic("common/btn_close");
    m_layout.logoutButton = pic("main/btn_logout");
    m_layout.commitTitleBox = pic("main/commit/edit_main_commit_title_bg");
    m_layout.commitDescriptionBox = pic("main/commit/edit_main_commit_content_bg");
    m_layout.commitButtonSize = pic("main/commit/btn_commit");
    QVERIFY2(m_layout.login.isValid() && m_layout.main.isValid() && m_layout.info.isValid(),
        "the client's pictures are missing from the build");

    // PELMAR_E2E_NO_NAMESPACE=1 takes the road of a machine without one.
    // Under Wine the client asks Wine, not the files of a namespace.
    if (Client::underWine())
        m_privateNote = QStringLiteral("the Windows client under Wine: the target name stays unresolved");
    else if (qEnvironmentVariableIntValue("PELMAR_E2E_NO_NAMESPACE") == 1)
        m_privateNote = QStringLiteral("PELMAR_E2E_NO_NAMESPACE is set; the target name stays unresolved");
    else
        m_privateFiles = Client::privateFilesPossible(m_work, &m_privateNote);
    if (!m_privateFiles)
        qWarning("%s", qPrintable(m_privateNote));
    else if (!m_dns.start())
        qWarning("no loopback name server could be started; the DNS probe gets a refusal");
}

void TestE2eFlows::init()
{
    // This flow's pictures of an earlier run go.
    QDir screens(QStringLiteral(PELMAR_BINARY_DIR "/tests/e2e_screens"));
    for (const QString &old :
        screens.entryList({ QString::fromLatin1(QTest::currentTestFunction()) + "-*.png" }))
        screens.remove(old);
    m_screenshotIndex = 0;
    m_why.clear();
    m_videoName.clear();
    m_pushStartMs = m_stopMs = -1;
}

void TestE2eFlows::cleanup()
{
    if (QTest::currentTestFailed()) {
        keep(QStringLiteral("failure"));
        if (m_client) {
            qWarning("windows: %s", qPrintable(describe(clientWindows())));
            qWarning("last client output:\n%s", qPrintable(m_client->trace.tail(40)));
        }
    }
    if (m_client)
        m_client->stopAll();
    m_client.reset();
    if (m_standin)
        m_standin->stop();
    m_standin.reset();
    // A flow that changed the screen size gives it back.
    if (m_resized) {
        run(QStringLiteral(PELMAR_BINARY_DIR "/tests/e2e_screen_size"),
            { QString::number(m_screen.width()), QString::number(m_screen.height()) });
        m_resized = false;
    }
}

bool TestE2eFlows::fail(const QString &why)
{
    m_why = why;
    return false;
}

bool TestE2eFlows::startAll()
{
    m_standin = std::make_unique<Standin>();
    return m_standin->start(m_work + "/standin", &m_why) && startClient();
}

// A client in the work folder: the first one, or a new run after an earlier
// one ended (its output is kept beside, so the trace starts empty).
bool TestE2eFlows::startClient()
{
    if (m_client) {
        m_client->stopAll();
        const QString output = m_client->outputPath();
        QFile::remove(output + ".earlier");
        QFile::rename(output, output + ".earlier");
    }
    m_client = std::make_unique<Client>();
    const QString hosts = QStringLiteral("127.0.0.1 localhost\n::1 localhost\n127.0.0.1 %1\n").arg(kTarget);
    const QString resolv = QStringLiteral("nameserver %1\n")
                               .arg(m_dns.isRunning() ? m_dns.address() : QStringLiteral("127.0.0.1"));
    if (!m_privateFiles)
        qInfo("%s", qPrintable(m_privateNote));
    return m_client->start(m_work, m_standin->settings(), m_privateFiles, hosts, resolv, &m_why);
}

// The live server dies at once, as a crashed or unplugged one would: its
// master and workers are killed, no connection is closed in order.
bool TestE2eFlows::killLiveServer()
{
    QFile pidFile(m_work + "/standin/nginx.pid");
    bool ok = false;
    const qint64 master = pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toLongLong(&ok) : 0;
    if (!ok || master <= 1)
        return fail(QStringLiteral("no nginx pid in %1").arg(pidFile.fileName()));
    QList<qint64> victims { master };
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ..."
        const QList<QByteArray> after = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (after.size() > 1 && after[1].toLongLong() == master)
            victims << entry.toLongLong();
    }
    for (qint64 pid : victims)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    const bool gone = waitUntil(
        [&] {
            for (qint64 pid : victims) {
                if (QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(pid)))
                    return false;
            }
            return true;
        },
        10000, 100);
    return gone || fail(QStringLiteral("nginx did not die"));
}

// The capture time up to which the service has the recording, as its
// manifest records it (waited for: the manifest comes after the local copy).
qint64 TestE2eFlows::manifestBreakMs()
{
    const QString path = m_client->documentsDir() + "/pelmar/video/" + m_videoName + ".json";
    if (!waitUntil([&] { return QFileInfo::exists(path); }, 120000)) {
        fail(QStringLiteral("no manifest at %1").arg(path));
        return -1;
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject upload = manifest.value("upload").toObject();
    if (upload.value("state").toString() != "broken" || upload.value("breakMs").toDouble(-1) < 0) {
        fail(QStringLiteral("the manifest does not record the break: %1")
                 .arg(QString::fromUtf8(QJsonDocument(upload).toJson(QJsonDocument::Compact))));
        return -1;
    }
    return static_cast<qint64>(upload.value("breakMs").toDouble());
}

bool TestE2eFlows::expectTrace(const QString &needle, int timeoutMs)
{
    if (m_client->trace.expect(needle, timeoutMs) >= 0)
        return true;
    return fail(QStringLiteral("no \"%1\" in the client's output within %2 s; last lines:\n%3")
                    .arg(needle)
                    .arg(timeoutMs / 1000)
                    .arg(m_client->trace.tail(25)));
}

// A window of the client with a picture of `content` size, drawn; one that
// never `settles` (the animated countdown) only has to show something.
Window TestE2eFlows::waitWindow(const QSize &content, int timeoutMs, const QString &what, bool settles)
{
    const QSize frame = content + QSize(2 * kBorderPx, 2 * kBorderPx);
    Window found;
    QList<Window> seen;
    waitUntil(
        [&] {
            seen = clientWindows();
            for (const Window &w : seen) {
                if (w.frame.size() == frame) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        timeoutMs, 200);
    if (!found.isValid()) {
        fail(QStringLiteral("the %1 (%2x%3) did not show within %4 s; on screen: %5")
                 .arg(what)
                 .arg(frame.width())
                 .arg(frame.height())
                 .arg(timeoutMs / 1000)
                 .arg(describe(seen)));
        return found;
    }
    if (!waitPainted(found.content(), settles)) {
        fail(QStringLiteral("the %1 showed but was never drawn").arg(what));
        return Window();
    }
    return found;
}

Window TestE2eFlows::waitNamed(const QString &name, int timeoutMs)
{
    Window found;
    QList<Window> seen;
    waitUntil(
        [&] {
            seen = clientWindows();
            for (const Window &w : seen) {
                if (w.name == name) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        timeoutMs, 200);
    if (!found.isValid())
        fail(QStringLiteral("no window \"%1\" within %2 s; on screen: %3")
                 .arg(name)
                 .arg(timeoutMs / 1000)
                 .arg(describe(seen)));
    else if (!waitPainted(found.frame))
        fail(QStringLiteral("the window \"%1\" was never drawn").arg(name));
    return found;
}

bool TestE2eFlows::waitNoWindow(const QSize &content, int timeoutMs, const QString &what)
{
    const QSize frame = content + QSize(2 * kBorderPx, 2 * kBorderPx);
    QList<Window> seen;
    const bool gone = waitUntil(
        [&] {
            seen = clientWindows();
            for (const Window &w : seen) {
                if (w.frame.size() == frame)
                    return false;
            }
            return true;
        },
        timeoutMs, 200);
    return gone || fail(QStringLiteral("the %1 stayed on screen: %2").arg(what, describe(seen)));
}

// Drawn: two looks at the area a moment apart agree, and it is not blank
// (an X window shows black until its client draws it).
bool TestE2eFlows::waitPainted(const QRect &area, bool settles)
{
    QImage last;
    return waitUntil(
        [&] {
            const QImage now = screenshot().copy(area);
            const QImage black(now.size(), QImage::Format_RGB32);
            QImage blackFilled = black;
            blackFilled.fill(Qt::black);
            const bool blank = sameShare(now, blackFilled, 8) > 0.99;
            const bool stable = !blank && (!settles || now == last);
            last = now;
            return stable;
        },
        10000, 150);
}

// ---- pictures kept for people ----------------------------------------------------

void TestE2eFlows::keep(const QString &name, const QRect &area)
{
    const QString dir = QStringLiteral(PELMAR_BINARY_DIR "/tests/e2e_screens");
    QDir().mkpath(dir);
    const QString flow = QString::fromLatin1(QTest::currentTestFunction());
    const QImage shot = screenshot();
    (area.isNull() ? shot : shot.copy(area))
        .save(QStringLiteral("%1/%2-%3-%4.png")
                  .arg(dir, flow)
                  .arg(++m_screenshotIndex, 2, 10, QChar('0'))
                  .arg(name));
}

// Where the flow is, on the clock of the client's output (for the timings).
void TestE2eFlows::note(const QString &what)
{
    if (!m_client)
        return;
    const qint64 now = m_client->trace.nowMs();
    const QString recording = m_pushStartMs >= 0 && m_stopMs < 0
        ? QStringLiteral(", recording for %1 s").arg((now - m_pushStartMs) / 1000.0, 0, 'f', 1)
        : QString();
    qInfo("%6.1f s  %s%s", now / 1000.0, qPrintable(what), qPrintable(recording));
}

// The README's pictures: just the window's picture, without the border that
// a desktop without a compositor shows black.
void TestE2eFlows::keepDoc(const QString &name, const QRect &area)
{
    keep(name, area);
    const QString dir = qEnvironmentVariable("PELMAR_E2E_DOC_SCREENS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    screenshot().copy(area).save(dir + "/" + name + ".png");
}

// The message box the client shows for `text` (an information with OK, or a
// question with Yes and No), drawn by this process with the same toolkit,
// style and fonts; `labelRect` is where its text lies.
QImage TestE2eFlows::referenceMessage(
    const QString &text, bool question, QRect *labelRect, QRect *firstButton)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8("信息"), text,
        question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    applyMessageBoxLook(&box);
    box.setAttribute(Qt::WA_DontShowOnScreen);
    box.show();
    QCoreApplication::processEvents();
    const QImage image = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (QLabel *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        *labelRect = label->geometry();
    QAbstractButton *first = box.button(question ? QMessageBox::Yes : QMessageBox::Ok);
    if (first)
        *firstButton = QRect(first->mapTo(&box, QPoint()), first->size());
    box.hide();
    return image;
}

// A message box of the client with exactly `text` is on screen; `keys`
// closes it.
bool TestE2eFlows::answerMessage(const QString &text, const QString &keys, bool question)
{
    const Window box = waitNamed(QString::fromUtf8("信息"), 30000);
    if (!box.isValid())
        return false;
    QRect labelRect, firstButton;
    const QImage reference = referenceMessage(text, question, &labelRect, &firstButton);
    const QImage shown = screenshot().copy(box.frame);
    keepDoc(QStringLiteral("message"), box.frame);
    // Under Wine the toolkit's Windows style gives the buttons more height;
    // the width and the text are drawn alike.
    const int extraHeight = shown.height() - reference.height();
    const bool sameSize = shown.width() == reference.width()
        && (extraHeight == 0 || (Client::underWine() && extraHeight > 0 && extraHeight <= 48));
    if (!sameSize)
        return fail(QStringLiteral("the message box is %1x%2, one saying \"%3\" is %4x%5")
                        .arg(shown.width())
                        .arg(shown.height())
                        .arg(text)
                        .arg(reference.width())
                        .arg(reference.height()));
    // Wine draws the text with the system's font engine, other hinting and
    // antialiasing: there its ink must span the same width (the box's
    // width already follows the text's), here every pixel must match.
    const QImage shownLabel = shown.copy(labelRect), referenceLabel = reference.copy(labelRect);
    if (Client::underWine()) {
        const int shownInk = inkWidth(shownLabel), referenceInk = inkWidth(referenceLabel);
        if (referenceInk <= 0 || qAbs(shownInk - referenceInk) > referenceInk / 10)
            return fail(
                QStringLiteral("the message box does not say \"%1\" (its text is %2 pixels wide, not %3)")
                    .arg(text)
                    .arg(shownInk)
                    .arg(referenceInk));
    } else {
        const double same = sameShare(shownLabel, referenceLabel, 8);
        if (same < 0.98)
            return fail(QStringLiteral("the message box does not say \"%1\" (%2% of its text pixels match)")
                            .arg(text)
                            .arg(same * 100, 0, 'f', 1));
    }
    if (keys.isEmpty())
        click(box.frame.topLeft() + firstButton.center() + QPoint(0, extraHeight / 2));
    else
        key(keys);
    const bool closed = waitUntil(
        [&] {
            for (const Window &w : clientWindows()) {
                if (w.id == box.id)
                    return false;
            }
            return true;
        },
        15000, 200);
    return closed || fail(QStringLiteral("the message box \"%1\" did not close on %2").arg(text, keys));
}

// ---- sign-in --------------------------------------------------------------------------

// The client has started and shows its login window, centred on `screen`
// and drawn with its picture.
bool TestE2eFlows::showsLogin(const QSize &screen)
{
    // Start-up asks the public-IP echo service before anything shows.
    if (!expectTrace(QStringLiteral("qxdbg start"), 60000)
        || !expectTrace(QStringLiteral("qxdbg supportsSsl:1"), 5000))
        return false;
    const Window login = waitWindow(m_layout.login, 30000, QStringLiteral("login window"));
    if (!login.isValid())
        return false;
    const QPoint centred(
        (screen.width() - m_layout.login.width()) / 2, (screen.height() - m_layout.login.height()) / 2);
    if (login.frame.topLeft() != centred)
        return fail(QStringLiteral("the login window is at %1,%2, not centred at %3,%4")
                        .arg(login.frame.x())
                        .arg(login.frame.y())
                        .arg(centred.x())
                        .arg(centred.y()));
    // Its header strip is the picture's (the controls lie below it, apart
    // from the two title buttons at the right).
    const QRect header(0, 0, m_layout.login.width() - 100, 85);
    const QImage picture(m_resDir + "/login/login_bg.png");
    const double same
        = sameShare(screenshot().copy(header.translated(login.content().topLeft())), picture.copy(header));
    if (same < 0.95)
        return fail(QStringLiteral("the login window does not show its picture (%1% alike)")
                        .arg(same * 100, 0, 'f', 1));
    return true;
}

bool TestE2eFlows::passwordLogin(const Window &login)
{
    const struct
    {
        QPoint at;
        const char *text;
    } fields[] = { { m_layout.account(), kAccount }, { m_layout.password(), kPassword },
        { m_layout.code(), kCode } };
    for (const auto &field : fields) {
        click(login.at(field.at));
        type(QString::fromLatin1(field.text));
    }
    keep(QStringLiteral("login-filled"), login.frame);
    m_client->trace.mark();
    click(login.at(m_layout.loginButtonAt()));
    if (!expectTrace(QStringLiteral("qxdbg click onClickBtnLogin"), 10000)
        || !expectTrace(QStringLiteral("qxdbg repLogin"), 30000))
        return false;
    m_main = waitWindow(m_layout.main, 30000, QStringLiteral("main window"));
    return m_main.isValid() && waitNoWindow(m_layout.login, 10000, QStringLiteral("login window"));
}

bool TestE2eFlows::qrLogin(const Window &login)
{
    m_client->trace.mark();
    click(login.at(m_layout.ewm()));
    if (!expectTrace(QStringLiteral("qxdbg click onClickBtnEWM"), 10000)
        || !expectTrace(QStringLiteral("qxdbg repQRCodeToken"), 30000))
        return false;
    // The code on screen must carry the token the service issued: read it
    // back from the screen and confirm exactly that one.
    QStringList decoded;
    const QRect area = m_layout.qrArea().translated(login.content().topLeft());
    waitUntil(
        [&] {
            decoded = decodeQr(screenshot(), area, m_work);
            return decoded.size() == 1 && decoded.first().size() >= 16;
        },
        20000, 300);
    if (decoded.size() != 1)
        return fail(
            QStringLiteral("no QR code could be read on the login window (%1)").arg(decoded.join(", ")));
    keepDoc(QStringLiteral("login-qr"), login.content());
    if (!m_standin->confirmQr(QString::fromLatin1(kAccount), decoded.first(), &m_why))
        return false;
    // The window asks for the status every 3 s.
    if (!expectTrace(QStringLiteral("qxdbg repLogin"), 30000))
        return false;
    m_main = waitWindow(m_layout.main, 30000, QStringLiteral("main window"));
    return m_main.isValid() && waitNoWindow(m_layout.login, 10000, QStringLiteral("login window"));
}

// ---- recording --------------------------------------------------------------------------

// The capture page: a quality, the form, and for a website the target.
bool TestE2eFlows::configure(bool website, int quality)
{
    m_client->trace.mark();
    click(m_main.at(m_layout.leftButton(1)));
    if (!expectTrace(QStringLiteral("qxdbg onLeftBtnClicked"), 10000))
        return false;
    // -1: leave the quality as stored (the check mark shows it)
    if (quality >= 0) {
        click(m_main.at(m_layout.radio(quality, 0)));
        if (!expectTrace(QStringLiteral("qxdbg on_group_quality_toggled index=%1 b=1").arg(quality), 10000))
            return false;
    }
    if (website) {
        click(m_main.at(m_layout.addressEditor()));
        type(QString::fromLatin1(kTarget));
        if (!expectTrace(QStringLiteral("qxdbg onTextChangedText"), 10000))
            return false;
    } else {
        click(m_main.at(m_layout.radio(1, 1)));
        if (!expectTrace(QStringLiteral("qxdbg on_group_cap_style_toggled"), 10000))
            return false;
    }
    waitPainted(m_main.content());
    if (website)
        keepDoc(QStringLiteral("capture"), m_main.content());
    else
        keep(QStringLiteral("capture-other"), m_main.content());
    return true;
}

// Begin, the three-second countdown, and the push under way.
bool TestE2eFlows::beginRecording(const QString &profile)
{
    click(m_main.at(m_layout.begin()));
    const int beginLine = m_client->trace.expect(QStringLiteral("qxdbg onClickBtnBegin"), 10000);
    if (beginLine < 0)
        return fail(
            QStringLiteral("the begin button did not answer; last lines:\n%1").arg(m_client->trace.tail(20)));
    if (!waitNoWindow(m_layout.main, 10000, QStringLiteral("main window")))
        return false;
    const Window countdown = waitWindow(m_layout.countdown, 10000, QStringLiteral("countdown"), false);
    if (!countdown.isValid())
        return false;
    keep(QStringLiteral("countdown"), countdown.frame);
    const int overLine = m_client->trace.expect(QStringLiteral("qxdbg onTimeOver"), 15000);
    if (overLine < 0)
        return fail(QStringLiteral("the countdown never ended"));
    const double countedS = (m_client->trace.seenMs(overLine) - m_client->trace.seenMs(beginLine)) / 1000.0;
    if (countedS < 2.5 || countedS > 6.0)
        return fail(QStringLiteral("the countdown took %1 s, not about 3").arg(countedS, 0, 'f', 1));
    // A push begins once the one before has closed its local copy (its
    // encoder, at the lowest priority, may still be finishing on a busy
    // machine).
    const int pushLine = m_client->trace.expect(QStringLiteral("qxdbg push m_outAvformCxt = NULL"), 60000);
    if (pushLine < 0)
        return fail(QStringLiteral("no push started after the countdown"));
    m_pushStartMs = m_client->trace.seenMs(pushLine);
    if (!expectTrace(QStringLiteral("qxdbg m_quality=") + profile, 10000))
        return false;
    return waitNoWindow(m_layout.countdown, 10000, QStringLiteral("countdown"));
}

// Every wizard step: wait for its check box, tick it, press next.
bool TestE2eFlows::walkWizard(int steps, const std::function<void(int)> &beforeNext)
{
    const Window check = waitWindow(m_layout.check, 30000, QStringLiteral("check wizard"));
    if (!check.isValid())
        return false;
    TraceFollower &trace = m_client->trace;
    const int wizardStart = trace.mark();
    for (int step = 1; step <= steps; ++step) {
        if (step >= 6 && !expectTrace(QStringLiteral("qxdbg checkStep%1::show").arg(step), 20000))
            return false;
        const int stepStart = trace.mark();
        // The box shows when the step allows it (after the wait of steps 2 and
        // 5, with the answer of steps 6 to 8): until then a click lands on the
        // picture. Clicks are counted by their trace lines, so a slow answer
        // never leaves the box unticked.
        auto lastState = [&]() {
            int state = -1;
            for (int i = trace.find(QStringLiteral("onCHBCheckedChanged"), stepStart); i >= 0;
                 i = trace.find(QStringLiteral("onCHBCheckedChanged"), i + 1))
                state = trace.line(i).endsWith(QLatin1String("state=2")) ? 2 : 0;
            return state;
        };
        const bool ticked = waitUntil(
            [&] {
                if (lastState() == 2) {
                    QTest::qWait(300);
                    return lastState() == 2;
                }
                const int before = trace.count(QStringLiteral("onCHBCheckedChanged"), stepStart);
                click(check.at(m_layout.checkBox()));
                waitUntil(
                    [&] { return trace.count(QStringLiteral("onCHBCheckedChanged"), stepStart) > before; },
                    800);
                return false;
            },
            120000, 250);
        if (!ticked)
            return fail(QStringLiteral("step %1 of the wizard never let its box be ticked; last lines:\n%2")
                            .arg(step)
                            .arg(trace.tail(20)));
        if (step == 1 && steps == 8)
            keepDoc(QStringLiteral("wizard"), check.content());
        else if (step == 7)
            keepDoc(QStringLiteral("wizard-ping"), check.content());
        else
            keep(QStringLiteral("wizard-step%1").arg(step), check.content());
        if (beforeNext)
            beforeNext(step);
        click(check.at(m_layout.next()));
        if (!expectTrace(QStringLiteral("qxdbg onStepOver"), 10000))
            return false;
        note(QStringLiteral("wizard step %1 done").arg(step));
    }
    if (trace.find(QStringLiteral("qxdbg onStepOver over"), wizardStart) < 0
        && !expectTrace(QStringLiteral("qxdbg onStepOver over"), 5000))
        return false;
    const int pages = trace.count(QStringLiteral("qxdbg onStepOver"), wizardStart) - 1;
    if (pages != steps)
        return fail(QStringLiteral("the wizard ended after %1 pages, not %2").arg(pages).arg(steps));
    if (steps == 6 && trace.find(QStringLiteral("checkStep7::show"), wizardStart) >= 0)
        return fail(QStringLiteral("the ping page showed in the \"其他\" form"));
    return waitNoWindow(m_layout.check, 10000, QStringLiteral("check wizard"));
}

// The recording window opens small (or as it was left, `shownExpanded`);
// expanded, it fills with the public IP, the MAC and DNS addresses and, for a
// website, ping and tracert output.
bool TestE2eFlows::watchRecordingWindow(bool website, bool shownExpanded)
{
    Window small;
    if (!shownExpanded) {
        small = waitWindow(m_layout.infoSmall, 30000, QStringLiteral("recording window"));
        if (!small.isValid())
            return false;
        keep(QStringLiteral("recording-small"), small.content());
    }
    TraceFollower &trace = m_client->trace;
    // The window asked for its answers when it showed, before this point.
    const int answersFrom = trace.cursor();
    const QString target = QString::fromLatin1(kTarget);
    if (website) {
        if (!expectTrace(QStringLiteral("qxdbg onClickBtnJump"), 10000))
            return false;
        if (!waitUntil([&] { return m_client->openedUrls().contains("http://" + target); }, 10000))
            return fail(QStringLiteral("the target was not opened in the browser: %1")
                            .arg(m_client->openedUrls().join(", ")));
    }
    if (!shownExpanded) {
        click(small.at(m_layout.more()));
        if (!expectTrace(QStringLiteral("qxdbg onClickBtnMore"), 10000))
            return false;
    }
    const Window info = waitWindow(m_layout.info, 10000, QStringLiteral("expanded recording window"));
    if (!info.isValid())
        return false;

    if (website) {
        // The answers as the window logs them when it shows them: the name
        // resolved to loopback, or (without a private hosts file) the
        // programs' own complaint about the name.
        const QString pingStart = m_privateFiles ? QStringLiteral("info=PING %1 (127.0.0.1)").arg(target)
                                                 : QStringLiteral("info=");
        const QString tracertStart = m_privateFiles
            ? QStringLiteral("info=traceroute to %1 (127.0.0.1)").arg(target)
            : QStringLiteral("info=");
        for (const QString &needle : { QStringLiteral("WND_EVENT_TYPE_GET_INFO_PING ") + pingStart,
                 QStringLiteral("WND_EVENT_TYPE_GET_INFO_TRACERT ") + tracertStart }) {
            if (!waitUntil(
                    [&] {
                        for (int i = trace.find(needle, answersFrom); i >= 0; i = trace.find(needle, i + 1)) {
                            if (trace.line(i).contains(target))
                                return true;
                        }
                        return false;
                    },
                    60000))
                return fail(QStringLiteral("no \"%1\" about %2 within 60 s; last lines:\n%3")
                                .arg(needle, target, trace.tail(25)));
        }
    }

    // What is on screen, read back.
    const QStringList macs = machineMacs();
    const QString dns = m_dns.isRunning() ? m_dns.address() : QString();
    QString row, ping, tracert, missing;
    const bool filled = waitUntil(
        [&] {
            const QImage shot = screenshot();
            row = ocr(shot, m_layout.infoRow().translated(info.content().topLeft()), m_work, 7);
            const QString rowBare = bare(row);
            missing.clear();
            if (!rowBare.contains("IP") || !row.contains("127.0.0.1"))
                missing += " IP";
            bool macShown = macs.isEmpty() && rowBare.contains("MAC");
            for (const QString &mac : macs)
                macShown = macShown || bareNumber(row).contains(bareNumber(mac));
            if (!macShown)
                missing += " MAC";
            if (!rowBare.contains("DNS") || (!dns.isEmpty() && !bareNumber(row).contains(bareNumber(dns))))
                missing += " DNS";
            if (website) {
                ping = ocr(shot, m_layout.pingView().translated(info.content().topLeft()), m_work);
                tracert = ocr(shot, m_layout.tracertView().translated(info.content().topLeft()), m_work);
                const QString pingWant = m_privateFiles ? "PING" + bare(target) : bare(target);
                const QString tracertWant = m_privateFiles ? "TRACEROUTETO" + bare(target) : bare(target);
                if (!bare(ping).contains(pingWant))
                    missing += " ping";
                if (!bare(tracert).contains(tracertWant))
                    missing += " tracert";
            }
            return missing.isEmpty();
        },
        60000, 1000);
    if (website)
        keepDoc(QStringLiteral("recording"), info.content());
    else
        keep(QStringLiteral("recording-other"), info.content());
    // The window sits at the top-right corner of the screen, clear of the
    // page being recorded.
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    keepDoc(QStringLiteral("recording-desktop"), desktop);
    if (info.frame.right() < desktop.right() - 60 || info.frame.top() > desktop.top() + 60)
        return fail(QStringLiteral("the recording window is not at the top-right corner: %1,%2 %3x%4")
                        .arg(info.frame.x())
                        .arg(info.frame.y())
                        .arg(info.frame.width())
                        .arg(info.frame.height()));
    if (!filled)
        return fail(QStringLiteral("the recording window did not show%1; it reads:\n%2\n%3\n%4")
                        .arg(missing, row.trimmed(), ping.trimmed(), tracert.trimmed()));
    qInfo("recording window: %s", qPrintable(row.simplified()));
    return true;
}

bool TestE2eFlows::stopRecording(bool expanded, qint64 minRecordingMs)
{
    const Window info = waitWindow(
        expanded ? m_layout.info : m_layout.infoSmall, 10000, QStringLiteral("recording window"));
    if (!info.isValid())
        return false;
    TraceFollower &trace = m_client->trace;
    waitUntil(
        [&] { return trace.nowMs() - m_pushStartMs >= minRecordingMs; }, int(minRecordingMs) + 1000, 200);
    m_client->trace.mark();
    m_stopMs = trace.nowMs();
    click(info.at(expanded ? m_layout.stopLarge() : m_layout.stopSmall()));
    if (!expectTrace(QStringLiteral("qxdbg onClickBtnStop"), 10000)
        || !expectTrace(QStringLiteral("qxdbg to av_write_trailer"), 20000)
        || !expectTrace(QStringLiteral("qxdbg close m_outAvformCxt"), 30000))
        return false;
    m_main = waitWindow(m_layout.main, 10000, QStringLiteral("main window"));
    return m_main.isValid()
        && waitNoWindow(info.frame.size() - QSize(2 * kBorderPx, 2 * kBorderPx), 10000,
            QStringLiteral("recording window"));
}

// The one recording the service holds, as nginx stored it.
QString TestE2eFlows::findVideoName()
{
    const QStringList flvs = QDir(m_standin->recordsDir()).entryList({ "*.flv" }, QDir::Files, QDir::Time);
    if (flvs.isEmpty())
        return QString();
    QString name = flvs.first();
    name.chop(4);
    return name;
}

// ---- the record page ---------------------------------------------------------------

bool TestE2eFlows::openRecords()
{
    m_videoName = findVideoName();
    if (m_videoName.isEmpty())
        return fail(QStringLiteral("the live server recorded nothing in %1").arg(m_standin->recordsDir()));
    if (!m_videoName.startsWith(QStringLiteral("%1_3_").arg(kUserId)))
        return fail(QStringLiteral("the recording is named %1, not <user id>_3_<seconds>").arg(m_videoName));
    m_client->trace.mark();
    click(m_main.at(m_layout.leftButton(0)));
    if (!expectTrace(QStringLiteral("qxdbg getVideoFileList"), 10000)
        || !expectTrace(QStringLiteral("qxdbg repFileList"), 30000))
        return false;
    // The record is listed: its name is read back from the first row.
    QString read;
    const QRect nameCell = m_layout.recordName(0).translated(m_main.content().topLeft());
    const bool listed = waitUntil(
        [&] {
            read = ocr(screenshot(), nameCell, m_work, 7);
            return bare(read).contains(bare(m_videoName + ".flv"));
        },
        20000, 500);
    keepDoc(QStringLiteral("records"), m_main.content());
    return listed
        || fail(QStringLiteral("the record page does not list %1 (it reads \"%2\")")
                    .arg(m_videoName, read.trimmed()));
}

bool TestE2eFlows::commitRecording(const QString &title, const QString &description, const QString &question)
{
    // The row's commit button lies left of its blue download button.
    const QRect actions = m_layout.recordActions(0).translated(m_main.content().topLeft());
    const QRect download = colourBox(screenshot(), actions, kAccent);
    if (download.isEmpty())
        return fail(QStringLiteral("no download button in the first record row"));
    m_client->trace.mark();
    click(QPoint((actions.left() + download.left()) / 2, actions.center().y()));
    if (!expectTrace(QStringLiteral("qxdbg onCommitClicked"), 10000))
        return false;
    const Window commit = waitWindow(m_layout.commit, 10000, QStringLiteral("commit window"));
    if (!commit.isValid())
        return false;
    // Typed where the keyboard has the letters, pasted where it has not; the
    // client serves a paste by asking this process for the clipboard, so the
    // waits below keep this process answering.
    const struct
    {
        QPoint at;
        QString text;
    } boxes[] = { { m_layout.commitTitle(), title }, { m_layout.commitDescription(), description } };
    for (const auto &box : boxes) {
        click(commit.at(box.at));
        const QImage before = screenshot().copy(commit.content());
        bool ascii = true;
        for (QChar c : box.text)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            type(box.text);
        else
            paste(box.text);
        if (!waitUntil([&] { return screenshot().copy(commit.content()) != before; }, 10000))
            return fail(QStringLiteral("the commit window did not take the text \"%1\"").arg(box.text));
    }
    waitPainted(commit.content());
    keepDoc(QStringLiteral("commit"), commit.content());
    click(commit.at(m_layout.commitButton()));
    if (!expectTrace(QStringLiteral("qxdbg onClickBtnCommit"), 10000))
        return false;
    if (!question.isEmpty() && !answerMessage(question, QStringLiteral("Return"), true))
        return false;
    if (!expectTrace(QStringLiteral("qxdbg repCommit"), 30000))
        return false;
    if (!answerMessage(QString::fromUtf8("提交存证成功"), QStringLiteral("Return")))
        return false;
    return waitNoWindow(m_layout.commit, 10000, QStringLiteral("commit window"));
}

bool TestE2eFlows::downloadRecording(const QString &savePath)
{
    const QRect actions = m_layout.recordActions(0).translated(m_main.content().topLeft());
    const QRect download = colourBox(screenshot(), actions, kAccent);
    if (download.isEmpty())
        return fail(QStringLiteral("no download button in the first record row"));
    m_client->trace.mark();
    click(download.center());
    if (!expectTrace(QStringLiteral("qxdbg onNameClicked"), 10000)
        || !expectTrace(QStringLiteral("qxdbg repVideoFileList"), 30000))
        return false;
    const Window files = waitWindow(m_layout.fileList, 10000, QStringLiteral("file list"));
    if (!files.isValid())
        return false;
    keepDoc(QStringLiteral("files"), files.content());
    const QRect table = m_layout.fileTable().translated(files.content().topLeft());
    const QRect button = colourBox(screenshot(), table, kAccent);
    if (button.isEmpty())
        return fail(QStringLiteral("the file list shows no download button"));
    click(button.center());
    if (!expectTrace(QStringLiteral("qxdbg onDownloadClicked = %1.flv").arg(m_videoName), 10000))
        return false;
    // Qt's own save dialog (no desktop's dialog on this display): the file
    // name box has the keyboard; a whole path typed there is taken as it is.
    const Window dialog = waitNamed(QString::fromUtf8("保存文件"), 20000);
    if (!dialog.isValid())
        return false;
    if (!waitUntil([&] { return focusedWindow() == dialog.id; }, 10000))
        return fail(QStringLiteral("the save dialog does not have the keyboard"));
    key(QStringLiteral("ctrl+a"));
    type(savePath);
    keep(QStringLiteral("save-dialog"), dialog.frame);
    key(QStringLiteral("Return"));
    if (!expectTrace(QStringLiteral("qxdbg downloadVideo"), 15000)
        || !expectTrace(QStringLiteral("qxdbg onDownloadFinished"), 60000))
        return false;
    // The message that ends it comes once the file has taken its place, and
    // gives the SHA-256 and size of the live server's recording.
    QFile original(m_standin->recordsDir() + "/" + m_videoName + ".flv");
    if (!original.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("the live server's recording is missing"));
    const QByteArray recorded = original.readAll();
    const QString sha256
        = QString::fromLatin1(QCryptographicHash::hash(recorded, QCryptographicHash::Sha256).toHex());
    if (!answerMessage(QString::fromUtf8("下载完成\nSHA-256：%1\n大小：%2 字节\n与本机推流记录一致")
                           .arg(sha256)
                           .arg(recorded.size()),
            QStringLiteral("Return")))
        return false;
    // The bytes are the live server's recording, unchanged.
    QFile saved(savePath);
    if (!saved.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("the download is not at %1").arg(savePath));
    if (saved.size() == 0 || saved.readAll() != recorded)
        return fail(QStringLiteral("the downloaded file (%1 bytes) differs from the recording (%2 bytes)")
                        .arg(saved.size())
                        .arg(recorded.size()));
    m_client->trace.mark();
    click(files.at(m_layout.fileListClose()));
    return expectTrace(QStringLiteral("qxdbg click close"), 10000)
        && waitNoWindow(m_layout.fileList, 10000, QStringLiteral("file list"));
}

// The main window's close button, "确定要退出么？", Yes: the ordinary end.
bool TestE2eFlows::quitFromMain(int expectedStatus)
{
    m_client->trace.mark();
    click(m_main.at(m_layout.mainClose()));
    if (!answerMessage(QString::fromUtf8("确定要退出么？"), QStringLiteral("Return"), true))
        return false;
    QProcess *first = m_client->firstProcess();
    if (first->state() != QProcess::NotRunning && !first->waitForFinished(30000))
        return fail(QStringLiteral("the client did not end after the quit question"));
    if (first->exitStatus() != QProcess::NormalExit || first->exitCode() != expectedStatus)
        return fail(QStringLiteral("the client ended with status %1, not %2")
                        .arg(first->exitCode())
                        .arg(expectedStatus));
    return true;
}

// ---- checks of what the flow left behind ----------------------------------------------

bool TestE2eFlows::checkFlv(const QString &path, const QSize &frame, double expectedSeconds)
{
    const RunResult info = run("ffprobe",
        { "-v", "error", "-show_entries",
            "stream=codec_type,codec_name,width,height:format=format_name,duration", "-of", "json", path });
    const QJsonObject probe = QJsonDocument::fromJson(info.out).object();
    const QJsonArray streams = probe.value("streams").toArray();
    if (info.exitCode != 0 || streams.size() != 1)
        return fail(QStringLiteral("ffprobe does not read one stream from %1: %2")
                        .arg(path, QString::fromUtf8(info.out + info.err)));
    const QJsonObject video = streams.first().toObject();
    if (video.value("codec_name").toString() != "h264" || video.value("width").toInt() != frame.width()
        || video.value("height").toInt() != frame.height())
        return fail(QStringLiteral("the FLV holds %1 %2x%3, not H.264 of the screen")
                        .arg(video.value("codec_name").toString())
                        .arg(video.value("width").toInt())
                        .arg(video.value("height").toInt()));
    if (!probe.value("format").toObject().value("format_name").toString().contains("flv"))
        return fail(QStringLiteral("%1 is not an FLV file").arg(path));
    const double seconds = probe.value("format").toObject().value("duration").toString().toDouble();
    if (expectedSeconds > 0 && qAbs(seconds - expectedSeconds) > 3.0)
        return fail(
            QStringLiteral("the FLV lasts %1 s; the recording ran %2 s").arg(seconds).arg(expectedSeconds));

    // Every packet on the 50 ms grid, in order, and at least one a second.
    const RunResult packets = run("ffprobe",
        { "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts,dts", "-of", "csv=p=0",
            path });
    qint64 last = -1;
    int count = 0;
    for (const QByteArray &line : packets.out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() < 2)
            continue;
        const qint64 pts = fields.at(0).toLongLong();
        const qint64 dts = fields.at(1).toLongLong();
        if (pts % 50 != 0 || dts != pts || dts <= last)
            return fail(QStringLiteral(
                "packet %1 of the FLV is stamped pts %2 dts %3 after %4: not on the 50 ms grid")
                            .arg(count)
                            .arg(pts)
                            .arg(dts)
                            .arg(last));
        last = dts;
        ++count;
    }
    if (count < qMax(5, int(seconds)))
        return fail(QStringLiteral("the FLV holds %1 packets in %2 s").arg(count).arg(seconds));
    const RunResult decode = run("ffmpeg", { "-v", "error", "-i", path, "-f", "null", "-" }, 120000);
    if (decode.exitCode != 0 || !decode.err.trimmed().isEmpty())
        return fail(QStringLiteral("the FLV does not decode cleanly: %1")
                        .arg(QString::fromUtf8(decode.err.left(500))));
    qInfo("%s: H.264 %dx%d, %.1f s, %d packets on the 50 ms grid", qPrintable(QFileInfo(path).fileName()),
        frame.width(), frame.height(), seconds, count);
    return true;
}

bool TestE2eFlows::checkLocalCopy()
{
    const QString path = m_client->documentsDir() + "/pelmar/video/" + m_videoName;
    // The local copy is finished after the stream (its encoder runs last and
    // at the lowest priority); its manifest is renamed into place once it is
    // closed, so the copy is looked at from then on.
    if (!waitUntil([&] { return QFileInfo::exists(path + ".json"); }, 120000))
        return fail(QStringLiteral("no manifest beside the local copy: %1.json").arg(path));
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        return fail(QStringLiteral("no local copy at %1").arg(path));
    const RunResult info = run("ffprobe",
        { "-v", "error", "-f", "h264", "-count_frames", "-show_entries",
            "stream=codec_name,width,height,nb_read_frames", "-of", "json", path },
        120000);
    const QJsonObject stream
        = QJsonDocument::fromJson(info.out).object().value("streams").toArray().first().toObject();
    const int frames = stream.value("nb_read_frames").toString().toInt();
    if (info.exitCode != 0 || stream.value("codec_name").toString() != "h264" || frames < 5)
        return fail(QStringLiteral("the local copy does not read as H.264 (%1)")
                        .arg(QString::fromUtf8(info.out + info.err)));
    const RunResult decode
        = run("ffmpeg", { "-v", "error", "-f", "h264", "-i", path, "-f", "null", "-" }, 120000);
    if (decode.exitCode != 0 || !decode.err.trimmed().isEmpty())
        return fail(QStringLiteral("the local copy does not decode cleanly: %1")
                        .arg(QString::fromUtf8(decode.err.left(500))));
    qInfo("local copy: %d H.264 frames", frames);
    return checkManifest(QStringLiteral("stopped"), frames);
}

// The manifest beside the local copy: its hash is that of the file, one
// capture time per frame, in order; the authority's token follows it;
// pelmar-evidence finds the copy unchanged and the token holding; no secret
// typed at login is in it.
bool TestE2eFlows::checkManifest(const QString &end, int frames)
{
    const QString copy = m_client->documentsDir() + "/pelmar/video/" + m_videoName;
    QFile file(copy + ".json");
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("no manifest beside the local copy: %1").arg(file.fileName()));
    const QByteArray text = file.readAll();
    const QJsonObject m = QJsonDocument::fromJson(text).object();
    const QJsonObject local = m.value("localCopy").toObject();
    const QString sum = QString::fromLatin1(run("sha256sum", { copy }).out).section(' ', 0, 0);
    if (m.value("end").toString() != end || local.value("sha256").toString() != sum)
        return fail(QStringLiteral("the manifest says end \"%1\", SHA-256 %2; the copy's is %3")
                        .arg(m.value("end").toString(), local.value("sha256").toString(), sum));
    const QJsonArray times = local.value("frameTimesMs").toArray();
    if (frames >= 0 && times.size() != frames)
        return fail(
            QStringLiteral("the manifest has %1 frame times for %2 frames").arg(times.size()).arg(frames));
    for (int i = 1; i < times.size(); ++i) {
        if (times[i].toDouble() <= times[i - 1].toDouble())
            return fail(QStringLiteral("frame time %1 of the manifest is not after the one before").arg(i));
    }
    // The token is asked for once the manifest is written, without holding up the stop.
    const QString token = copy + ".tsr";
    if (!waitUntil([&token] { return QFileInfo::exists(token); }, 30000))
        return fail(QStringLiteral("no time-stamp token beside the local copy: %1").arg(token));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELMAR_TSA_CA_FILE", m_standin->settings().value("PELMAR_TSA_CA_FILE"));
    const RunResult verify = Client::runEvidenceTool({ "--verify", copy }, 30000, env);
    if (verify.exitCode != 0 || !verify.out.startsWith("OK ") || !verify.out.contains("\ntimestamp OK: "))
        return fail(QStringLiteral("pelmar-evidence --verify says: %1")
                        .arg(QString::fromUtf8(verify.out + verify.err)));
    for (const char *secret : { kPassword, kCode }) {
        const QRegularExpression word(QStringLiteral("(?<![0-9A-Za-z.])%1(?![0-9A-Za-z])").arg(secret));
        if (word.match(QString::fromUtf8(text)).hasMatch())
            return fail(QStringLiteral("a secret is in the manifest"));
    }
    qInfo("manifest: %lld frame times, %s", static_cast<long long>(times.size()), qPrintable(sum));
    return true;
}

// The service holds the device report of the recording and, when given, its
// commit.
bool TestE2eFlows::checkService(const QString &title, const QString &description)
{
    const QJsonObject user = m_standin->state().value(QString::number(kUserId)).toObject();
    QJsonObject device;
    for (const QJsonValue &report : user.value("deviceReports").toArray()) {
        if (report.toObject().value("videoName").toString() == m_videoName)
            device
                = QJsonDocument::fromJson(report.toObject().value("deviceInfo").toString().toUtf8()).object();
    }
    if (device.isEmpty())
        return fail(
            QStringLiteral("the service has no device report for %1: %2")
                .arg(m_videoName, QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact))));
    const QStringList macs = machineMacs();
    if (device.value("ip").toString() != "127.0.0.1"
        || device.value("name").toString() != QHostInfo::localHostName()
        || (!macs.isEmpty() && !macs.contains(device.value("mac").toString())))
        return fail(QStringLiteral("the device report says %1")
                        .arg(QString::fromUtf8(QJsonDocument(device).toJson(QJsonDocument::Compact))));
    if (title.isEmpty())
        return true;
    const QJsonObject commit = user.value("commits").toObject().value(m_videoName).toObject();
    if (commit.value("name").toString() != title || commit.value("description").toString() != description)
        return fail(QStringLiteral("the service holds the commit %1")
                        .arg(QString::fromUtf8(QJsonDocument(commit).toJson(QJsonDocument::Compact))));
    return true;
}

// The log file: every line stamped and ended with CR LF, the start-up lines,
// the recording's line, "qxdbg end" after an ordinary end; never a secret.
bool TestE2eFlows::checkLog(bool ended)
{
    QFile f(m_client->documentsDir() + "/pelmar/log.txt");
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("no log at %1").arg(f.fileName()));
    const QByteArray bytes = f.readAll();
    if (!bytes.endsWith("\r\n"))
        return fail(QStringLiteral("the log does not end with CR LF"));
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\]"));
    QStringList messages;
    for (QString line : QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        // A message with its own line break continues on the next line.
        if (!stamp.match(line).hasMatch())
            continue;
        messages << line.mid(21);
    }
    const QStringList expected
        = { "qxdbg start", "qxdbg supportsSsl:1", "qxdbg ssl:OpenSSL", "qxdbg suspension=0" };
    int from = 0;
    for (const QString &want : expected) {
        int at = -1;
        for (int i = from; i < messages.size() && at < 0; ++i)
            at = messages.at(i).startsWith(want) ? i : -1;
        if (at < 0)
            return fail(QStringLiteral("the log lacks \"%1\" (in order); it holds:\n%2")
                            .arg(want, messages.join('\n')));
        from = at + 1;
    }
    if (ended != messages.last().startsWith("qxdbg end"))
        return fail(QStringLiteral("the log %1 with \"qxdbg end\"").arg(ended ? "does not end" : "ends"));
    // Never a secret typed into the login window, anywhere the client writes.
    const QString output = readText(m_client->outputPath());
    for (const char *secret : { kPassword, kCode }) {
        const QRegularExpression word(QStringLiteral("(?<![0-9A-Za-z.])%1(?![0-9A-Za-z])").arg(secret));
        const QPair<const char *, QString> places[]
            = { { "log", QString::fromUtf8(bytes) }, { "client's output", output } };
        for (const auto &place : places) {
            const QRegularExpressionMatch m = word.match(place.second);
            if (m.hasMatch())
                return fail(QStringLiteral("a secret is in the %1: \"%2\"")
                                .arg(QString::fromLatin1(place.first),
                                    place.second.mid(qMax(0, m.capturedStart() - 60), 120)));
        }
    }
    return true;
}

// ---- the flows -------------------------------------------------------------------------

void TestE2eFlows::websiteFlow()
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    QVERIFY2(startAll(), qPrintable(m_why));
    QVERIFY2(showsLogin(screen), qPrintable(m_why));
    const Window login = waitWindow(m_layout.login, 5000, QStringLiteral("login window"));
    keepDoc(QStringLiteral("login"), login.content());
    note(QStringLiteral("login window"));
    QVERIFY2(passwordLogin(login), qPrintable(m_why));
    note(QStringLiteral("signed in"));
    QVERIFY2(configure(true, 1), qPrintable(m_why));
    QVERIFY2(beginRecording(QStringLiteral("main")), qPrintable(m_why));
    note(QStringLiteral("push started"));
    QVERIFY2(walkWizard(8), qPrintable(m_why));
    note(QStringLiteral("wizard done"));
    QVERIFY2(watchRecordingWindow(true), qPrintable(m_why));
    note(QStringLiteral("recording window filled"));
    QVERIFY2(stopRecording(true, 20000), qPrintable(m_why));
    note(QStringLiteral("stopped"));
    const double recordedS = (m_stopMs - m_pushStartMs) / 1000.0;
    QVERIFY2(openRecords(), qPrintable(m_why));
    const QString title = QString::fromUtf8("端到端取证 E2E");
    const QString description = QString::fromUtf8("Recorded by the end-to-end test; 网站 %1").arg(kTarget);
    QVERIFY2(commitRecording(title, description), qPrintable(m_why));
    const QString savePath = m_work + "/downloads/evidence.flv";
    QDir().mkpath(m_work + "/downloads");
    note(QStringLiteral("committed"));
    QVERIFY2(downloadRecording(savePath), qPrintable(m_why));
    note(QStringLiteral("downloaded"));
    QVERIFY2(checkFlv(savePath, screen, recordedS), qPrintable(m_why));
    QVERIFY2(checkLocalCopy(), qPrintable(m_why));
    QVERIFY2(checkService(title, description), qPrintable(m_why));
    QVERIFY2(quitFromMain(1), qPrintable(m_why));
    QVERIFY2(checkLog(true), qPrintable(m_why));
    QVERIFY2(m_client->pids().isEmpty(), "a client is still running after it ended");
    note(QStringLiteral("ended"));
}

void TestE2eFlows::qrOtherFlow()
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    QVERIFY2(startAll(), qPrintable(m_why));
    QVERIFY2(showsLogin(screen), qPrintable(m_why));
    const Window login = waitWindow(m_layout.login, 5000, QStringLiteral("login window"));
    QVERIFY2(qrLogin(login), qPrintable(m_why));
    QVERIFY2(configure(false, 2), qPrintable(m_why));
    const int recordingFrom = m_client->trace.mark();
    QVERIFY2(beginRecording(QStringLiteral("high444")), qPrintable(m_why));
    QVERIFY2(walkWizard(6), qPrintable(m_why));
    QVERIFY2(watchRecordingWindow(false), qPrintable(m_why));
    QVERIFY2(stopRecording(true, 0), qPrintable(m_why));
    const double recordedS = (m_stopMs - m_pushStartMs) / 1000.0;

    // No probe of a target: nothing opened, pinged or traced.
    QVERIFY2(m_client->openedUrls().isEmpty(), qPrintable(m_client->openedUrls().join(", ")));
    for (const char *probe :
        { "qxdbg onClickBtnJump", "WND_EVENT_TYPE_GET_INFO_PING", "WND_EVENT_TYPE_GET_INFO_TRACERT" })
        QVERIFY2(m_client->trace.find(QString::fromLatin1(probe), recordingFrom) < 0, probe);
    m_videoName = findVideoName();
    QVERIFY2(!m_videoName.isEmpty(), "the live server recorded nothing");
    QVERIFY2(
        checkFlv(m_standin->recordsDir() + "/" + m_videoName + ".flv", screen, recordedS), qPrintable(m_why));
    QVERIFY2(checkService(QString(), QString()), qPrintable(m_why));

    // Log out: the login window again; then its close button ends the client.
    m_client->trace.mark();
    click(m_main.at(m_layout.logout()));
    QVERIFY2(expectTrace(QStringLiteral("qxdbg onClickBtnLogout"), 10000), qPrintable(m_why));
    QVERIFY2(answerMessage(QString::fromUtf8("确定要退出登录么？"), QStringLiteral("Return"), true),
        qPrintable(m_why));
    const Window again = waitWindow(m_layout.login, 10000, QStringLiteral("login window after logging out"));
    QVERIFY2(again.isValid(), qPrintable(m_why));
    QVERIFY2(waitNoWindow(m_layout.main, 10000, QStringLiteral("main window")), qPrintable(m_why));
    click(again.at(m_layout.login.width() - 10 - m_layout.closeButton.width() / 2,
        10 + m_layout.closeButton.height() / 2));
    QVERIFY(m_client->firstProcess()->waitForFinished(30000));
    QCOMPARE(m_client->firstProcess()->exitCode(), 1);
    QVERIFY2(checkLog(true), qPrintable(m_why));
}

void TestE2eFlows::restartFlow()
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    QVERIFY2(startAll(), qPrintable(m_why));
    QVERIFY2(showsLogin(screen), qPrintable(m_why));
    const Window login = waitWindow(m_layout.login, 5000, QStringLiteral("login window"));
    QVERIFY2(login.isValid() && passwordLogin(login), qPrintable(m_why));
    QVERIFY2(configure(false, -1), qPrintable(m_why));
    QVERIFY2(beginRecording(QStringLiteral("baseline")), qPrintable(m_why));
    QVERIFY2(waitWindow(m_layout.check, 30000, QStringLiteral("check wizard")).isValid(), qPrintable(m_why));

    // A few seconds into the recording, the user changes the screen
    // resolution while the desktop is recorded.
    waitUntil([&] { return m_client->trace.nowMs() - m_pushStartMs >= 6000; }, 10000, 200);
    note(QStringLiteral("changing the screen size"));
    const QSize smaller(1280, 720);
    m_resized = true;
    const RunResult resize = run(QStringLiteral(PELMAR_BINARY_DIR "/tests/e2e_screen_size"),
        { QString::number(smaller.width()), QString::number(smaller.height()) });
    QVERIFY2(resize.exitCode == 0, resize.err.constData());
    QVERIFY2(expectTrace(QStringLiteral("qxdbg m_DuplMgr.GetFrame error ret="), 20000), qPrintable(m_why));
    QVERIFY2(answerMessage(QString::fromUtf8("屏幕捕捉中断，请重登录"), QStringLiteral("Return")),
        qPrintable(m_why));

    // The program ends with the restart status, and a new copy of it starts.
    QProcess *first = m_client->firstProcess();
    QVERIFY2(
        first->state() == QProcess::NotRunning || first->waitForFinished(30000), "the client did not end");
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);
    QList<qint64> running;
    QVERIFY2(
        waitUntil([&] { return !(running = m_client->pids()).isEmpty(); }, 30000), "no new client started");
    QVERIFY(!running.contains(m_client->firstPid()));
    QVERIFY2(showsLogin(smaller), qPrintable(m_why));
    QCOMPARE(m_client->trace.count(QStringLiteral("qxdbg start")), 2);
    QVERIFY2(checkLog(false), qPrintable(m_why));

    // The recording cut short is still a whole FLV on the service.
    m_videoName = findVideoName();
    QVERIFY2(!m_videoName.isEmpty(), "the live server recorded nothing");
    QVERIFY2(checkFlv(m_standin->recordsDir() + "/" + m_videoName + ".flv", screen, -1), qPrintable(m_why));
    // Its local copy has its manifest all the same.
    QVERIFY2(checkManifest(QStringLiteral("capture failure"), -1), qPrintable(m_why));

    // The new process works: sign in again.
    const Window again = waitWindow(m_layout.login, 5000, QStringLiteral("login window"));
    QVERIFY2(again.isValid() && passwordLogin(again), qPrintable(m_why));
}

void TestE2eFlows::twoRecordingsFlow()
{
    // The target resolves to loopback, whose "ping -n 10" takes its full
    // nine to ten seconds, like a ping of a site on the internet.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    QVERIFY2(startAll(), qPrintable(m_why));
    QVERIFY2(showsLogin(screen), qPrintable(m_why));
    const Window login = waitWindow(m_layout.login, 5000, QStringLiteral("login window"));
    QVERIFY2(passwordLogin(login), qPrintable(m_why));
    QVERIFY2(configure(true, 1), qPrintable(m_why));

    // The first recording: the recording window shows and pings the target
    // (its periodic ping follows every 30 s from then on), and it stops.
    QVERIFY2(beginRecording(QStringLiteral("main")), qPrintable(m_why));
    note(QStringLiteral("first push started"));
    QVERIFY2(walkWizard(8), qPrintable(m_why));
    note(QStringLiteral("first wizard done"));
    const int afterWizard = m_client->trace.cursor();
    QVERIFY2(watchRecordingWindow(true), qPrintable(m_why));
    const int jumpLine = m_client->trace.find(QStringLiteral("qxdbg onClickBtnJump"), afterWizard);
    QVERIFY(jumpLine >= 0);
    const qint64 firstPingMs = m_client->trace.seenMs(jumpLine);
    QVERIFY2(stopRecording(true, 0), qPrintable(m_why));
    note(QStringLiteral("first recording stopped"));

    // The second one, in the same process: the target is still typed in. Its
    // ping page is opened 5 s before the recording window's periodic ping
    // would be due, had the window kept the first recording's host: that
    // ping must not take the page's ten-second ping (nor its answer) away.
    m_pushStartMs = m_stopMs = -1;
    m_client->trace.mark();
    QVERIFY2(beginRecording(QStringLiteral("main")), qPrintable(m_why));
    note(QStringLiteral("second push started"));
    const auto beforePingPage = [&](int step) {
        if (step != 6)
            return;
        TraceFollower &trace = m_client->trace;
        qint64 dueMs = qMax(firstPingMs + 30000, m_pushStartMs + 1000);
        while (dueMs - 5000 < trace.nowMs())
            dueMs += 30000;
        note(QStringLiteral("waiting to open the ping page 5 s before %1 s").arg(dueMs / 1000.0, 0, 'f', 1));
        waitUntil([&] { return trace.nowMs() >= dueMs - 5000; }, 40000, 200);
    };
    QVERIFY2(walkWizard(8, beforePingPage), qPrintable(m_why));
    note(QStringLiteral("second wizard done"));
    QVERIFY2(watchRecordingWindow(true, true), qPrintable(m_why));
    QVERIFY2(stopRecording(true, 0), qPrintable(m_why));
    note(QStringLiteral("second recording stopped"));

    // Two recordings on the service, the second a whole FLV.
    const QStringList flvs = QDir(m_standin->recordsDir()).entryList({ "*.flv" }, QDir::Files);
    QVERIFY2(flvs.size() == 2, qPrintable(flvs.join(", ")));
    m_videoName = findVideoName();
    QVERIFY2(checkFlv(m_standin->recordsDir() + "/" + m_videoName + ".flv", screen, -1), qPrintable(m_why));
    QVERIFY2(quitFromMain(1), qPrintable(m_why));
    QVERIFY2(checkLog(true), qPrintable(m_why));
}

void TestE2eFlows::breakAcrossRestartFlow()
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    QVERIFY2(startAll(), qPrintable(m_why));
    QVERIFY2(showsLogin(screen), qPrintable(m_why));
    Window login = waitWindow(m_layout.login, 5000, QStringLiteral("login window"));
    QVERIFY2(passwordLogin(login), qPrintable(m_why));
    QVERIFY2(configure(false, -1), qPrintable(m_why));
    QVERIFY2(beginRecording(QStringLiteral("baseline")), qPrintable(m_why));
    QVERIFY2(walkWizard(6), qPrintable(m_why));
    QVERIFY2(watchRecordingWindow(false), qPrintable(m_why));

    // The live server dies; the window tells it at once, the local copy goes on.
    note(QStringLiteral("killing the live server"));
    QVERIFY2(killLiveServer(), qPrintable(m_why));
    QVERIFY2(
        answerMessage(QString::fromUtf8("直播上传中断，本地录像继续保存"), QString()), qPrintable(m_why));
    QVERIFY2(stopRecording(true, 0), qPrintable(m_why));
    m_videoName = findVideoName();
    QVERIFY2(!m_videoName.isEmpty(), "the live server recorded nothing before it died");
    const qint64 breakMs = manifestBreakMs();
    QVERIFY2(breakMs >= 0, qPrintable(m_why));
    const QString at
        = QDateTime::fromSecsSinceEpoch(breakMs / 1000, Qt::UTC).toString(QStringLiteral("hh:mm:ss"));
    QVERIFY2(
        answerMessage(QString::fromUtf8("直播上传在 %1 中断，服务器上的证据只到此时").arg(at), QString()),
        qPrintable(m_why));
    QVERIFY2(quitFromMain(1), qPrintable(m_why));

    // A new run of the program knows it from the manifest alone.
    note(QStringLiteral("starting the client again"));
    QVERIFY2(startClient(), qPrintable(m_why));
    QVERIFY2(showsLogin(screen), qPrintable(m_why));
    login = waitWindow(m_layout.login, 5000, QStringLiteral("login window"));
    QVERIFY2(passwordLogin(login), qPrintable(m_why));
    QVERIFY2(openRecords(), qPrintable(m_why));
    const QString title = QString::fromUtf8("中断的取证");
    const QString description = QStringLiteral("Upload broke; committed after a restart");
    QVERIFY2(commitRecording(title, description,
                 QString::fromUtf8("这段录像的直播上传在 %1 中断，服务器上的证据只到此时。仍要提交存证吗？")
                     .arg(at)),
        qPrintable(m_why));
    QVERIFY2(checkService(title, description), qPrintable(m_why));
    QVERIFY2(quitFromMain(1), qPrintable(m_why));
    QVERIFY2(checkLog(true), qPrintable(m_why));
}

// The Windows client under Wine: the login window, the sign-in over HTTPS
// with the stand-in's CA, a recording of the web site through the monitor
// capture (Wine has no desktop duplication, so the loader falls back), the
// live server's FLV, the local copy and pelmar-evidence.exe's check of it.
// tracert, which Wine lacks, ends in the client's own message, not a wait.
void TestE2eFlows::wineFlow()
{
    if (!Client::underWine())
        QSKIP("PELMAR_E2E_WINE_CLIENT names no Windows client");
    const QSize screen = QGuiApplication::primaryScreen()->size();
    QVERIFY2(startAll(), qPrintable(m_why));
    QVERIFY2(showsLogin(screen), qPrintable(m_why));
    const Window login = waitWindow(m_layout.login, 5000, QStringLiteral("login window"));
    keepDoc(QStringLiteral("login-wine"), login.content());
    QVERIFY2(passwordLogin(login), qPrintable(m_why));
    note(QStringLiteral("signed in"));
    QVERIFY2(configure(true, 1), qPrintable(m_why));
    const int recordingFrom = m_client->trace.mark();
    QVERIFY2(beginRecording(QStringLiteral("main")), qPrintable(m_why));
    QVERIFY2(walkWizard(8), qPrintable(m_why));
    // The capture is chosen once, when the client starts.
    QVERIFY2(m_client->trace.find(QStringLiteral("qxdbg init error only suppot win8 or up"), 0) >= 0,
        "the client did not take the monitor capture");
    const Window small = waitWindow(m_layout.infoSmall, 30000, QStringLiteral("recording window"));
    QVERIFY2(small.isValid(), qPrintable(m_why));
    keep(QStringLiteral("recording-small"), small.content());
    const QString tracertEnd = QStringLiteral("info=tracert %1:time out").arg(QString::fromLatin1(kTarget));
    QVERIFY2(waitUntil([&] { return m_client->trace.find(tracertEnd, recordingFrom) >= 0; }, 60000),
        qPrintable("no \"" + tracertEnd + "\"; last lines:\n" + m_client->trace.tail(25)));
    QVERIFY2(stopRecording(false, 10000), qPrintable(m_why));
    const double recordedS = (m_stopMs - m_pushStartMs) / 1000.0;
    m_videoName = findVideoName();
    QVERIFY2(!m_videoName.isEmpty(), "the live server recorded nothing");
    QVERIFY2(
        checkFlv(m_standin->recordsDir() + "/" + m_videoName + ".flv", screen, recordedS), qPrintable(m_why));
    QVERIFY2(checkLocalCopy(), qPrintable(m_why));
    QVERIFY2(quitFromMain(1), qPrintable(m_why));
    QVERIFY2(checkLog(true), qPrintable(m_why));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The message boxes drawn here for comparison speak Chinese like the
    // client's.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTexts);
    TestE2eFlows test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_e2e_flows.moc"

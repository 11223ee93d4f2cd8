// The login window against the stand-in service: the input checks, what the
// login request carries, the QR panel with its poll, expiry and confirmation,
// and odd input.
#include "windowsMainSupport.h"

#include "ui/widgets/cEditBox.h"
#include "ui/windows/login/QRCode.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {
const char *const kPhone = "13800138000";
const char *const kPassword = "pelmar123";
const char *const kCode = "123456";
const char *const kLoginPath = "/vqa/user/u_login";
const char *const kTokenPath = "/vqa/user/s_getQRCodeTokenRequest/2";
const char *const kStatusPath = "/vqa/user/s_getQRCodeStatusRequest";

// Everything the process writes to standard output while it lives.
class StdoutCapture
{
public:
    // Works on the descriptor, not on a stream object: the file takes the place of STDOUT_FILENO,
    // so whatever writes to standard output by any route lands in it until restore() puts the kept
    // descriptor back.
    explicit StdoutCapture(const QString &path)
        : file(path)
    {
        // Text buffered before the capture has to leave now, or it would be flushed into the file
        // later.
        fflush(stdout);
        saved = dup(STDOUT_FILENO);
        FILE *f = fopen(path.toLocal8Bit().constData(), "w");
        dup2(fileno(f), STDOUT_FILENO);
        // Closes only the descriptor fopen() made; the duplicate on STDOUT_FILENO keeps the file
        // open for the capture.
        fclose(f);
    }
    // Covers the early return of a failed QVERIFY: the process gets its output back even if
    // finish() was not reached.
    ~StdoutCapture() { restore(); }
    QByteArray finish()
    {
        // Has to come before the read, because it flushes what stdio still holds into the file.
        restore();
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        // Done while the descriptor still leads to the file; after the dup2 the last captured text
        // would go to the real output.
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        saved = -1;
    }
    QString file;
    // Duplicate of the original descriptor. The value -1 means it is already back in place, so the
    // destructor does nothing after finish().
    int saved = -1;
};

// Records URLs the window asks the desktop to open.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name, given as a string at registration, so it has to
    // stay a slot called "open" that takes a QUrl.
    void open(const QUrl &url) { urls << url; }
};
} // namespace

// All cases share one set of windows and one service process, started in initTestCase(). QtTest
// runs the private slots in the order they are declared and calls init() before each case and each
// data row, which logs out, returns to the password panel and empties the records. The cases then
// act on the login window and compare three things: the requests the service received, the
// broadcast events and the message boxes.
class TestLoginWindow : public QObject
{
    Q_OBJECT

    WinSet w;
    NetStandin standin;

    cEditBox *box(const char *name) { return winChild<cEditBox>(w.login, name); }
    void fill(const QString &account, const QString &password, const QString &code)
    {
        box("accountBox")->setText(account);
        box("passwordBox")->setText(password);
        box("codeBox")->setText(code);
    }
    // Polls until at least `count` requests to the path have arrived. On a timeout it returns the
    // fewer ones it has, so callers compare the size themselves.
    QJsonArray waitForRequests(const char *path, int count, int timeoutMs = 10000)
    {
        QJsonArray found;
        winWaitFor(
            [&] {
                found = standin.requestsTo(path);
                return found.size() >= count;
            },
            timeoutMs);
        return found;
    }
    // The token of the next token event (the window keeps an older one
    // until then).
    QString waitForToken()
    {
        // The count is taken before waiting, so call this before the event loop has had a chance
        // to deliver the token. An event that is already counted is not noticed; the wait then
        // runs out and the older token is returned.
        const int before = w.events->count(WND_EVENT_TYPE_QRCODE_TOKEN);
        winWaitFor([&] { return w.events->count(WND_EVENT_TYPE_QRCODE_TOKEN) > before; });
        return w.login->qrToken();
    }
    // Back to a logged-out client on the password panel.
    void resetToLogin()
    {
        // Switch the panel before SHOW_LOGIN is sent: with the QR panel still open that event
        // requests a new token, as confirmedTokenLogsIn() shows.
        w.login->onClickBtnShowNorLogin();
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_MAIN);
        userMgr::instance()->clearUser();
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_LOGIN);
    }

private slots:
    void initTestCase()
    {
        w = winCreateWindows();
        // Tokens expire after four seconds here, which lets expiredTokenIsReplaced() wait for a
        // real expiry.
        QVERIFY(standin.start(qEnvironmentVariable("PELMAR_TEST_WORK") + "/standin", { "--qr-ttl", "4" }));
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_LOGIN);
    }

    void init()
    {
        resetToLogin();
        // Replies of the previous case still on their way would be counted
        // in this one.
        QTest::qWait(50);
        standin.clearRequests();
        NetMessageRecorder::instance()->messages.clear();
        w.events->events.clear();
        // The windows outlive each case, so a legal person chosen earlier would still be selected
        // and change the type that is sent.
        winChild<QRadioButton>(w.login, "naturalBtn")->setChecked(true);
        fill(QString(), QString(), QString());
    }

    void startsOnThePasswordPanel()
    {
        QVERIFY(w.login->isVisible());
        QCOMPARE(userMgr::instance()->dialogParent, static_cast<QWidget *>(w.login));
        QVERIFY(!w.login->qrPanelShown());
        QVERIFY(!w.login->pollTimer()->isActive());
        QVERIFY(winChild<QRadioButton>(w.login, "naturalBtn")->isChecked());
        QVERIFY(box("passwordBox")->isPasswordMode());
    }

    // The rows with a message also fix the order of the checks: account, password, code. With all
    // three empty only the account is complained about.
    void inputChecks_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message"); // empty: the login request goes out
        const QString none;
        QTest::newRow("all empty") << none << none << none << QString::fromUtf8("账号不能为空");
        QTest::newRow("account missing") << none << "p"
                                         << "c" << QString::fromUtf8("账号不能为空");
        QTest::newRow("password missing") << "a" << none << "c" << QString::fromUtf8("密码不能为空");
        QTest::newRow("code missing") << "a"
                                      << "p" << none << QString::fromUtf8("身份验证码不能为空");
        // Only an empty text is refused. Spaces count as input and are sent untrimmed, since
        // inputChecks() compares the account and code in the body with what was typed.
        QTest::newRow("spaces only pass") << "   "
                                          << " "
                                          << "  " << none;
        QTest::newRow("chinese") << QString::fromUtf8("账号") << QString::fromUtf8("密码")
                                 << QString::fromUtf8("码") << none;
        QTest::newRow("emoji") << QString::fromUtf8("😀👍") << QString::fromUtf8("🔑")
                               << QString::fromUtf8("1️⃣") << none;
        QTest::newRow("control characters")
            << QString("a\tb\x01") << QString("\x7f\x02") << QString("\x1b[0m") << none;
        // The password repeats a character that takes three bytes in UTF-8, so its 5000 characters
        // are 15000 bytes.
        QTest::newRow("very long") << QString(5000, 'x') << QString(5000, QChar(0x5bc6)) << QString(5000, '9')
                                   << none;
    }
    void inputChecks()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(QString, message);
        fill(account, password, code);
        winClick(winChild<QWidget>(w.login, "loginBtn"));
        NetMessageRecorder *boxes = NetMessageRecorder::instance();
        if (!message.isEmpty()) {
            // Compares the whole list, so a second box for the next empty field would fail as
            // well.
            QCOMPARE(boxes->texts(), QStringList { message });
            QCOMPARE(boxes->messages.first().parent, static_cast<QWidget *>(w.login));
            // Gives a request sent by mistake time to reach the service before the count is read.
            QTest::qWait(200);
            QCOMPARE(standin.requestsTo(kLoginPath).size(), 0);
            return;
        }
        QCOMPARE(boxes->texts(), QStringList());
        const QJsonArray sent = waitForRequests(kLoginPath, 1);
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(netCapturedBody(sent.first())).object();
        QCOMPARE(body.value("phone").toString(), account);
        QCOMPARE(body.value("verificationCode").toString(), code);
        // Asserts only that the typed password does not travel as it is, not which form it takes.
        QVERIFY(body.value("password").toString() != password);
        // The service refuses: the window stays as it was, with the texts.
        QVERIFY(winWaitFor([&] { return !boxes->messages.isEmpty(); }));
        // The refusal is shown by a box that belongs to the login window, like the boxes of the
        // input checks.
        QCOMPARE(boxes->messages.first().parent, static_cast<QWidget *>(w.login));
        QVERIFY(w.login->isVisible());
        QVERIFY(!w.main->isVisible());
        QCOMPARE(userMgr::instance()->userId, 0);
        QCOMPARE(box("accountBox")->text(), account);
        QCOMPARE(box("codeBox")->text(), code);
    }

    void subjectTravelsAsType_data()
    {
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<int>("type");
        QTest::newRow("untouched") << QStringList() << 1;
        QTest::newRow("legal person") << QStringList { "legalBtn" } << 2;
        // Going back has to undo the first choice: the last button clicked decides the type.
        QTest::newRow("legal, then natural again") << QStringList { "legalBtn", "naturalBtn" } << 1;
    }
    void subjectTravelsAsType()
    {
        QFETCH(QStringList, choices);
        QFETCH(int, type);
        for (const QString &name : choices)
            winClick(winChild<QRadioButton>(w.login, name.toLatin1().constData()));
        // Whether the login succeeds does not matter here; only the body of the request is
        // examined.
        fill(kPhone, "wrong", kCode);
        winClick(winChild<QWidget>(w.login, "loginBtn"));
        const QJsonArray sent = waitForRequests(kLoginPath, 1);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(netCapturedBody(sent.first())).object().value("type").toInt(), type);
    }

    void passwordLoginOpensTheMainWindowWithoutTracingThePassword()
    {
        const QString secret = QStringLiteral("pelmar123");
        // Starts before the first key press, so traces written while typing are captured along
        // with those of the click.
        StdoutCapture out(qEnvironmentVariable("PELMAR_TEST_WORK") + "/stdout.txt");
        box("accountBox")->setText(kPhone);
        QLineEdit *passwordLine = box("passwordBox")->lineEdit();
        // Sends a press and a release for every character to the inner line edit. Using setText()
        // would bypass the key handling, where a trace could give the characters away.
        QTest::keyClicks(passwordLine, secret);
        box("codeBox")->setText(kCode);
        winClick(winChild<QWidget>(w.login, "loginBtn"));
        QVERIFY(winWaitFor([&] { return w.main->isVisible(); }));
        // Ends the capture before the checks, so that their own failure messages reach the real
        // output.
        const QByteArray printed = out.finish();
        // Proves that the capture worked. On an empty file the next check would pass without
        // meaning anything.
        QVERIFY(printed.contains("qxdbg click onClickBtnLogin"));
        QVERIFY(!printed.contains(secret.toLatin1()));
        QVERIFY(!w.login->isVisible());
        QCOMPARE(userMgr::instance()->userId, 42);
        QCOMPARE(w.main->userName(), userMgr::instance()->userName);
        QVERIFY(!w.main->userName().isEmpty());
        QCOMPARE(NetMessageRecorder::instance()->texts(), QStringList());
    }

    void qrPanelPollsOnlyWithAToken()
    {
        winClick(winChild<QWidget>(w.login, "ewmBtn"));
        QVERIFY(w.login->qrPanelShown());
        QVERIFY(w.login->pollTimer()->isActive());
        QCOMPARE(w.login->pollTimer()->interval(), 3000);
        // Ticks before the token has arrived send nothing.
        QVERIFY(w.login->qrToken().isEmpty());
        // Calls the timer's slot directly instead of waiting three seconds for each tick.
        w.login->timeUpdate();
        w.login->timeUpdate();
        const QString token = waitForToken();
        QVERIFY(!token.isEmpty());
        // The two early ticks must not have asked for a second token either.
        QCOMPARE(standin.requestsTo(kTokenPath).size(), 1);
        QCOMPARE(standin.requestsTo(kStatusPath).size(), 0);

        w.login->timeUpdate();
        const QJsonArray polls = waitForRequests(kStatusPath, 1);
        QCOMPARE(polls.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(netCapturedBody(polls.first())).object().value("token").toString(),
            token);

        // Leaving the panel stops the poll and keeps the token.
        winClick(winChild<QWidget>(w.login, "showNorLoginBtn"));
        QVERIFY(!w.login->qrPanelShown());
        QVERIFY(!w.login->pollTimer()->isActive());
        QCOMPARE(w.login->qrToken(), token);
    }

    void qrCodeOnScreenDecodesToTheToken()
    {
        winClick(winChild<QWidget>(w.login, "ewmBtn"));
        const QString token = waitForToken();
        QCOMPARE(QString::fromLatin1(w.login->qrCode()->content()), token);
        // A QR symbol has 17 + 4 x version modules on each side, so version 7 gives 17 + 28 = 45.
        QVERIFY(w.login->qrCode()->symbolWidth() >= 45); // version 7 at least
        const QString png = winScreenshotDir() + "/login_qr_offscreen.png";
        // Takes the picture of the whole window, so the decoder has to find the code among the
        // other widgets, as a phone would.
        QVERIFY(w.login->grab().save(png));
        QCOMPARE(winDecodeQr(png), QStringList { token });
    }

    // `drawn` tells whether a symbol is expected on screen. The 400 characters need a symbol
    // larger than version 7, while the 4000 are expected to leave the widget without one.
    void oddTokens_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("too long for version 7") << QByteArray(400, 'A') << true;
        QTest::newRow("too long for any version") << QByteArray(4000, 'A') << false;
    }
    void oddTokens()
    {
        QFETCH(QByteArray, token);
        QFETCH(bool, drawn);
        winClick(winChild<QWidget>(w.login, "ewmBtn"));
        // The panel's own token has to arrive first, or its event would replace the odd one sent
        // below.
        waitForToken();
        QTest::qWait(50);
        CVarList args;
        args.Add(token.toStdString());
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_QRCODE_TOKEN, args);
        QCOMPARE(w.login->qrToken().toLatin1(), token);
        // A version 7 symbol left over from the real token is 45 wide and would also give false
        // here; the pixel search below is what shows that nothing is drawn.
        QCOMPARE(w.login->qrCode()->symbolWidth() > 45, drawn);
        // Looks for one dark and nearly opaque pixel. The alpha test matters because a fully
        // transparent pixel also has a grey value of 0.
        const QImage shot = w.login->qrCode()->grab().toImage();
        bool anyBlack = false;
        for (int y = 0; y < shot.height() && !anyBlack; ++y)
            for (int x = 0; x < shot.width() && !anyBlack; ++x)
                anyBlack = qGray(shot.pixel(x, y)) < 40 && qAlpha(shot.pixel(x, y)) > 200;
        QCOMPARE(anyBlack, drawn);
        standin.clearRequests();
        w.login->timeUpdate();
        QTest::qWait(300);
        // Only an empty token silences the tick. One that cannot be drawn is still polled with,
        // once.
        QCOMPARE(standin.requestsTo(kStatusPath).size(), token.isEmpty() ? 0 : 1);
    }

    void expiredTokenIsReplaced()
    {
        winClick(winChild<QWidget>(w.login, "ewmBtn"));
        const QString first = waitForToken();
        // The stand-in lets a token live four seconds.
        QTest::qWait(4200);
        // Both records are emptied after the wait, so the counts of one below belong to the tick
        // made by hand. The window's own tick at about three seconds still met a living token.
        standin.clearRequests();
        w.events->events.clear();
        w.login->timeUpdate();
        QVERIFY(winWaitFor([&] { return w.events->count(WND_EVENT_TYPE_QRCODE_EXPIRED) == 1; }));
        QVERIFY(winWaitFor([&] { return w.events->count(WND_EVENT_TYPE_QRCODE_TOKEN) == 1; }));
        QCOMPARE(standin.requestsTo(kTokenPath).size(), 1);
        QVERIFY(!w.login->qrToken().isEmpty());
        QVERIFY(w.login->qrToken() != first);
        QVERIFY(w.login->qrPanelShown());
    }

    void confirmedTokenLogsIn()
    {
        winClick(winChild<QWidget>(w.login, "ewmBtn"));
        const QString token = waitForToken();
        // Plays the part of the phone that scans the code, signed in with the second account.
        QCOMPARE(standin.confirmQr(token, "13900139000").value("code").toInt(), 0);
        // The poll timer itself asks, within three seconds.
        QVERIFY(winWaitFor([&] { return w.main->isVisible(); }, 6000));
        QVERIFY(!w.login->isVisible());
        QVERIFY(!w.login->pollTimer()->isActive());
        QVERIFY(w.login->qrToken().isEmpty());
        // The id belongs to the account that confirmed the code; the password login above gives
        // 42.
        QCOMPARE(userMgr::instance()->userId, 57);
        QCOMPARE(w.main->userName(), userMgr::instance()->userName);
        QCOMPARE(userMgr::instance()->dialogParent, static_cast<QWidget *>(w.main));

        // Logged out while the QR panel was open: the panel comes back with
        // a fresh code and polls again.
        standin.clearRequests();
        // Unlike resetToLogin(), this leaves the QR panel open, which is the case under test.
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_MAIN);
        userMgr::instance()->clearUser();
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_LOGIN);
        QVERIFY(w.login->qrPanelShown());
        QVERIFY(w.login->pollTimer()->isActive());
        // The old token has to be gone at once, before the new one arrives, or a tick in between
        // would poll with it.
        QVERIFY(w.login->qrToken().isEmpty());
        QVERIFY(!waitForToken().isEmpty());
        QVERIFY(w.login->qrToken() != token);
    }

    void appLinkOpensTheDownloadPage()
    {
        UrlSink sink;
        // Catches the address inside the process, so no browser starts. Both schemes are
        // registered because the site's address comes from the settings.
        QDesktopServices::setUrlHandler("http", &sink, "open");
        QDesktopServices::setUrlHandler("https", &sink, "open");
        winClick(winChild<QWidget>(w.login, "ewmBtn"));
        QTest::mouseClick(winChild<QWidget>(w.login, "appLink"), Qt::LeftButton);
        // The handlers point at `sink`, which lives on the stack, so they have to go before the
        // function returns.
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(sink.urls, QList<QUrl> { QUrl(settings::site() + "/download.html") });
    }

    void cleanupTestCase()
    {
        setQuestionHook(nullptr);
        standin.stop();
    }
};

// Both Q_OBJECT classes are defined in this source file, so the generated .moc has to be included
// at its end.
QTEST_MAIN(TestLoginWindow)
#include "test_login_window.moc"

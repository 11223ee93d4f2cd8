// The service client against the stand-in service over real HTTPS: every
// request as the service receives it, the login and QR flows, the evidence
// calls, downloads, and a server the client must not trust.

#include "core/userMgr.h"
#include "logCapture.h"
#include "netTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// What the typed texts become under the text cipher (worked out with the
// openssl command line, not with the client's code).
const char kPassword[] = "pelmar123";
// The login test puts this text unchanged into the body it expects, so the client's encryption is
// held against a fixed result. Whoever changes kPassword has to work it out again.
const char kPasswordCipher[] = "VIKFbgsh+pTBadiRJlEoQQ==";
// The address holds non-ASCII characters, so any change in how the client turns text into bytes
// before encrypting shows up as a different cipher text.
const char kWebUrl[] = "https://www.example.com/证据?a=1&b=2";
const char kWebUrlCipher[] = "X7aogwljiNpGtluIF8oask3omjlAzReEwrqtCauh0C6mWrvq2TocDQ==";

// Itself JSON text, yet requests carry it as a string and not as an object, so its quotes arrive
// escaped. It and kDeviceInfoJson have to change together.
const char kDeviceInfo[] = "{\"ip\":\"127.0.0.1\",\"mac\":\"02:00:00:00:00:01\",\"name\":\"host\"}";
// kDeviceInfo as a JSON string member.
const char kDeviceInfoJson[]
    = "\"{\\\"ip\\\":\\\"127.0.0.1\\\",\\\"mac\\\":\\\"02:00:00:00:00:01\\\",\\\"name\\\":"
      "\\\"host\\\"}\"";

// The leading 42 is the id of the account that login() signs in. The record list test depends on
// it: a name beginning with 57 counts there as another user's.
const char kVideo[] = "42_3_1700000000";

} // namespace

class TestNetService : public QObject
{
    Q_OBJECT

private:
    NetStandin standin;
    NetEventRecorder *events = nullptr;
    NetMessageRecorder *messages = nullptr;
    // Recorded messages are compared with this widget's address to show that they belong to the
    // window set in userMgr. QTEST_MAIN creates the application before this object, which a
    // QWidget member needs.
    QWidget dialogParent;
    QString work;

    // Polls the log up to 100 times, 20 ms apart, so for about 2 s. The wait ends as soon as the
    // path has any entry, so a path asked twice in one test is checked before the second call, as
    // qrLoginFlow does. When time runs out the result is an empty object, and the caller's
    // comparison of the method then fails.
    QJsonObject lastRequestTo(const QString &path)
    {
        QJsonArray found;
        // The service logs a request after it has answered it.
        for (int i = 0; i < 100 && found.isEmpty(); ++i) {
            found = standin.requestsTo(path);
            if (found.isEmpty())
                QTest::qWait(20);
        }
        return found.isEmpty() ? QJsonObject() : found.last().toObject();
    }

    // Bodies are compared byte for byte, so the order of the members counts: they stand sorted by
    // name, capitals before small letters. A failing QCOMPARE leaves only this helper; the test is
    // marked as failed, but its caller runs on.
    void checkPost(const QJsonObject &request, const QByteArray &body)
    {
        QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
        QCOMPARE(
            netCapturedHeader(request, "Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
        // The token travels in the body, so no Authorization header may turn up.
        QCOMPARE(netCapturedHeader(request, "Authorization"), QString());
        QCOMPARE(netCapturedBody(request), body);
    }

    // The two members the signed-in requests share, without braces, so that a test can set them
    // after the opening brace or after "description", where the sorted order puts them. They match
    // only while userMgr holds kDeviceInfo.
    QByteArray session() const
    {
        return "\"deviceInfo\":" + QByteArray(kDeviceInfoJson) + ",\"loginType\":2";
    }

    // Waits for the user info event, the last of the three a login raises, so the id and token are
    // in place on return. The count must reach exactly 1, so no such event may be left from
    // before. Clearing the events afterwards lets a test compare the whole list with its own; the
    // login request stays in the service's log.
    void login()
    {
        userMgr::instance()->deviceInfo = kDeviceInfo;
        netMgr::instance()->login("13800138000", kPassword, 1, "123456");
        QTRY_COMPARE(events->count(WND_EVENT_TYPE_USER_INFO), 1);
        events->events.clear();
    }

    // Random content makes misplaced, repeated or mixed bytes visible when a download is compared
    // with the returned data. A size of 0 gives an empty file, which emptyDownload uses. The file
    // is closed, and so flushed, when f goes out of scope, before the client can ask for it.
    QByteArray writeRecord(const QString &videoName, int bytes)
    {
        QByteArray data(bytes, '\0');
        for (int i = 0; i < bytes; ++i)
            data[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
        QFile f(standin.recordDir() + "/" + videoName + ".flv");
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return data;
    }

private slots:
    void initTestCase()
    {
        work = qEnvironmentVariable("PELMAR_TEST_WORK", QDir::tempPath());
        // The QR lifetime of 3 s is tied to the 3100 ms wait in qrTokenExpires; change one and the
        // other has to follow.
        QVERIFY(standin.start(work + "/standin", { "--qr-ttl", "3", "--download-delay-ms", "5" }));
        netMgr::instance()->init();
        events = NetEventRecorder::instance();
        messages = NetMessageRecorder::instance();
        messages->install();
    }

    void cleanupTestCase() { standin.stop(); }

    // Runs before each test and each data row. The addresses are set anew each time because
    // untrustedServerRefused points PELMAR_API_BASE at a server of its own, and the recorders are
    // emptied because the tests compare whole lists.
    void init()
    {
        qputenv("PELMAR_API_BASE", standin.api().toLatin1());
        qputenv("PELMAR_WEB_EVIDENCE_BASE", standin.web().toLatin1());
        userMgr::instance()->dialogParent = &dialogParent;
        standin.clearRequests();
        events->events.clear();
        messages->messages.clear();
    }

    void loginRequestAndSession()
    {
        userMgr *s = userMgr::instance();
        // Without this, an id or name left from an earlier login could pass for the values in the
        // answer.
        s->clearUser();
        s->deviceInfo = kDeviceInfo;
        netMgr::instance()->login("13800138000", kPassword, 1, "123456");
        QTRY_COMPARE(events->types(),
            (QVector<int> { WND_EVENT_TYPE_HIDE_LOGIN, WND_EVENT_TYPE_SHOW_MAIN, WND_EVENT_TYPE_USER_INFO }));
        QVERIFY(messages->messages.isEmpty());
        QCOMPARE(s->userId, 42);
        QCOMPARE(s->userName, QString::fromUtf8("演示用户"));
        // The service makes up the token, so only its form can be checked: 32 lower-case hex
        // digits.
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(s->token).hasMatch());
        QCOMPARE(s->deviceInfo, QString::fromLatin1(kDeviceInfo));

        const QJsonObject request = lastRequestTo("/vqa/user/u_login");
        QCOMPARE(request.value("server").toString(), QStringLiteral("api")); // the HTTPS server
        checkPost(request,
            "{\"deviceInfo\":" + QByteArray(kDeviceInfoJson) + ",\"loginType\":2,\"password\":\""
                + kPasswordCipher
                + "\",\"phone\":\"13800138000\",\"type\":1,\"verificationCode\":\"123456\"}");
    }

    // Each row departs from the good login of the test above in one field. A wrong password and an
    // unknown account must give the same text, so the answer does not tell which accounts exist.
    void loginFailures_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << QStringLiteral("13800138000") << QStringLiteral("pelmar124") << 1
                                        << QStringLiteral("123456") << QString::fromUtf8("账号或密码错误");
        QTest::newRow("unknown account")
            << QStringLiteral("13800000000") << QString::fromLatin1(kPassword) << 1
            << QStringLiteral("123456") << QString::fromUtf8("账号或密码错误");
        QTest::newRow("wrong code") << QStringLiteral("13800138000") << QString::fromLatin1(kPassword) << 1
                                    << QStringLiteral("654321") << QString::fromUtf8("验证码错误");
        QTest::newRow("wrong subject") << QStringLiteral("13800138000") << QString::fromLatin1(kPassword) << 2
                                       << QStringLiteral("123456") << QString::fromUtf8("登录主体与账号不符");
    }

    void loginFailures()
    {
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(int, type);
        QFETCH(QString, code);
        QFETCH(QString, message);
        userMgr *s = userMgr::instance();
        // A refused login must leave the session as it was, so the token is compared with its
        // earlier value and not with an empty one.
        const QString tokenBefore = s->token;
        netMgr::instance()->login(phone, password, type, code);
        QTRY_COMPARE(messages->texts(), QStringList { message });
        QCOMPARE(messages->messages[0].parent, &dialogParent);
        QVERIFY(events->events.isEmpty());
        QCOMPARE(s->token, tokenBefore);
    }

    void qrLoginFlow()
    {
        userMgr::instance()->clearUser();
        netMgr::instance()->getQRCodeToken();
        QTRY_COMPARE(events->types(), QVector<int> { WND_EVENT_TYPE_QRCODE_TOKEN });
        const QString token = QString::fromStdString(events->events[0].args.GetStringValue(0));
        QVERIFY(!token.isEmpty());
        // The token request is a GET without a body, unlike the status poll below, which is a POST
        // carrying the token.
        const QJsonObject tokenRequest = lastRequestTo("/vqa/user/s_getQRCodeTokenRequest/2");
        QCOMPARE(tokenRequest.value("method").toString(), QStringLiteral("GET"));
        QCOMPARE(netCapturedBody(tokenRequest), QByteArray());
        events->events.clear();

        // Waiting: nothing happens, no message.
        netMgr::instance()->getQRCodeStatus(token);
        // A poll that finds nothing confirmed raises no event to wait for. The request's entry in
        // the log and then the stopped response timer show that the exchange is over; the empty
        // lists checked below would otherwise prove nothing.
        QTRY_VERIFY(!standin.requestsTo("/vqa/user/s_getQRCodeStatusRequest").isEmpty());
        QTRY_VERIFY(!netMgr::instance()->responseTimer->isActive());
        // The device info is still expected here although the test began with clearUser(), so
        // clearing the user must not drop it.
        checkPost(lastRequestTo("/vqa/user/s_getQRCodeStatusRequest"),
            "{" + session() + ",\"token\":\"" + token.toLatin1() + "\"}");
        QVERIFY(events->events.isEmpty());
        QVERIFY(messages->messages.isEmpty());

        // The phone app confirms; the next poll logs in.
        QCOMPARE(standin.confirmQr(token).value("code").toInt(-1), 0);
        netMgr::instance()->getQRCodeStatus(token);
        // The same three events in the same order as after a password login.
        QTRY_COMPARE(events->types(),
            (QVector<int> { WND_EVENT_TYPE_HIDE_LOGIN, WND_EVENT_TYPE_SHOW_MAIN, WND_EVENT_TYPE_USER_INFO }));
        QCOMPARE(userMgr::instance()->userId, 42);
    }

    void qrTokenExpires()
    {
        netMgr::instance()->getQRCodeToken();
        QTRY_COMPARE(events->count(WND_EVENT_TYPE_QRCODE_TOKEN), 1);
        const QString token = QString::fromStdString(events->events[0].args.GetStringValue(0));
        // 3100 ms is just past the lifetime of 3000 ms, so the poll meets a token that has run
        // out.
        QTest::qWait(3100); // the stand-in runs with a 3 s lifetime
        netMgr::instance()->getQRCodeStatus(token);
        QTRY_COMPARE(events->count(WND_EVENT_TYPE_QRCODE_EXPIRED), 1);
        // Expiry reaches the login window as an event; the user is shown no message.
        QVERIFY(messages->messages.isEmpty());
        // The login window answers with a new token.
        netMgr::instance()->getQRCodeToken();
        // The events were not cleared in between, so the second token brings the count to 2 and is
        // the last entry.
        QTRY_COMPARE(events->count(WND_EVENT_TYPE_QRCODE_TOKEN), 2);
        QVERIFY(QString::fromStdString(events->events.last().args.GetStringValue(0)) != token);
    }

    void deviceInfoRequest()
    {
        login();
        const QByteArray token = userMgr::instance()->token.toLatin1();
        netMgr::instance()->saveDeviceInfo(kVideo);
        const QJsonObject request = lastRequestTo("/vqa/saveEvidence/s_saveDeviceInfoRequest");
        // "videoInfo_t" is expected as that literal text, whatever the recording.
        checkPost(request,
            "{" + session() + ",\"token\":\"" + token + "\",\"userId\":42,\"videoInfo\":\"videoInfo_t\","
                + "\"videoName\":\"" + kVideo + "\"}");
        // Success is silent here, so the stopped timer is the sign that the reply has been dealt
        // with; only then do the empty lists mean anything.
        QTRY_VERIFY(!netMgr::instance()->responseTimer->isActive());
        QVERIFY(messages->messages.isEmpty());
        QVERIFY(events->events.isEmpty());
        // Besides the request as sent, the service's own state is read over the plain HTTP
        // address. It is keyed by user id as text, here "42".
        const QJsonObject state = netHttp("GET", standin.web() + "/standin/state").json();
        const QJsonArray reports = state.value("42").toObject().value("deviceReports").toArray();
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.last().toObject().value("videoName").toString(), QString::fromLatin1(kVideo));
    }

    // Takes one recording through list, commit and detail, clearing the events after each step so
    // that the next compares a whole list again.
    void recordListCommitAndDetail()
    {
        login();
        writeRecord(kVideo, 2048);
        writeRecord("57_3_1700000000", 100); // another user's: not listed
        const QByteArray token = userMgr::instance()->token.toLatin1();

        netMgr::instance()->getVideoFileList();
        QTRY_COMPARE(events->types(), QVector<int> { WND_EVENT_TYPE_FILE_LIST });
        checkPost(lastRequestTo("/vqa/saveEvidence/s_getVideoFileListRequest"),
            "{" + session() + ",\"token\":\"" + token + "\",\"userId\":42,\"vType\":3}");
        QVariantList list = userMgr::instance()->videoFileList;
        // One entry is right only while the shared folder holds no other record of user 42. The
        // download tests add more, but they are declared further down and so run later.
        QCOMPARE(list.size(), 1);
        const QVariantMap record = list[0].toMap();
        QCOMPARE(record.value("fileName").toString(), QString::fromLatin1(kVideo) + ".flv");
        QVERIFY(!record.value("optTime").toString().isEmpty());
        // The number of days depends on the date of the run, so only the unit is checked.
        QVERIFY(record.value("day").toString().endsWith(QString::fromUtf8("天")));
        events->events.clear();

        // The title has quotes and the description a line break, so both need JSON escapes: the
        // break is expected as the two characters \n, each quote as \", and the Chinese text as
        // plain UTF-8.
        netMgr::instance()->saveVideo(
            QString::fromUtf8("标题 \"一\""), QString::fromUtf8("描述\n第二行"), kVideo);
        QTRY_COMPARE(events->types(), QVector<int> { WND_EVENT_TYPE_HIDE_COMMIT });
        QCOMPARE(messages->texts(), QStringList { QString::fromUtf8("提交存证成功") });
        // "vType" comes before "videoName" because a capital T sorts before a small i.
        checkPost(lastRequestTo("/vqa/saveEvidence/s_saveVideoRequest"),
            QByteArray("{\"description\":\"描述\\n第二行\",") + session()
                + ",\"name\":\"标题 \\\"一\\\"\",\"token\":\"" + token + "\",\"userId\":42,\"vType\":3,"
                + "\"videoName\":\"" + kVideo + "\"}");
        events->events.clear();
        messages->messages.clear();

        netMgr::instance()->getVideoFileDetail(kVideo);
        QTRY_COMPARE(events->types(), QVector<int> { WND_EVENT_TYPE_SHOW_FILE_LIST });
        checkPost(lastRequestTo("/vqa/saveEvidence/s_getVideoFileDetailRequest"),
            "{" + session() + ",\"token\":\"" + token + "\",\"userId\":42,\"videoName\":\"" + kVideo + "\"}");
        QCOMPARE(userMgr::instance()->videoFileDetails.size(), 1);
        QCOMPARE(userMgr::instance()->videoFileDetails[0].toMap().value("fileName").toString(),
            QString::fromLatin1(kVideo) + ".flv");
        events->events.clear();

        // A commit the service refuses keeps everything as it was.
        netMgr::instance()->saveVideo(QString::fromUtf8("标题"), "", "57_3_1700000000");
        // The file of user 57 does exist, written at the top of this test, so the refusal rests on
        // whose it is. No HIDE_COMMIT follows, so the commit window stays open with what was
        // typed.
        QTRY_COMPARE(messages->texts(), QStringList { QString::fromUtf8("录像不存在") });
        QVERIFY(events->events.isEmpty());
    }

    void webEvidenceRequest()
    {
        login();
        const QByteArray token = userMgr::instance()->token.toLatin1();
        const QDateTime before = QDateTime::currentDateTime();
        netMgr::instance()->sendWebQz(QString::fromUtf8(kWebUrl));
        QTRY_COMPARE(events->types(), QVector<int> { WND_EVENT_TYPE_HIDE_COMMIT });
        QCOMPARE(messages->texts(), QStringList { QString::fromUtf8("远程网址截屏请求已提交成功") });
        QCOMPARE(messages->messages[0].parent, &dialogParent);

        const QJsonObject request = lastRequestTo("/saveEvidence/s_sendWebQzRequest");
        QCOMPARE(request.value("server").toString(), QStringLiteral("web")); // plain HTTP host
        // The name holds the client's clock and cannot be known beforehand. It is taken from the
        // body, checked for form and time by itself, and then put into the expected body, so that
        // the remaining bytes can still be compared exactly.
        const QByteArray body = netCapturedBody(request);
        const QString name = QJsonDocument::fromJson(body).object().value("name").toString();
        const QRegularExpressionMatch m
            = QRegularExpression("^(\\d{4}-\\d\\d-\\d\\d-\\d\\d:\\d\\d:\\d\\d)_pc_42$").match(name);
        QVERIFY2(m.hasMatch(), qPrintable(name));
        const QDateTime stamped = QDateTime::fromString(m.captured(1), "yyyy-MM-dd-HH:mm:ss");
        QVERIFY(stamped.isValid());
        // The stamp has no fraction of a second and can therefore lie before `before`: started at
        // 12:00:00.900 and stamped 12:00:00, it is 0.9 s early. Hence the absolute value, with 2 s
        // of room.
        QVERIFY(qAbs(stamped.secsTo(before)) <= 2);
        checkPost(request,
            "{" + session() + ",\"name\":\"" + name.toLatin1() + "\",\"token\":\"" + token
                + "\",\"userId\":42,\"webUrl\":\"" + kWebUrlCipher + "\"}");
        // The service reads back the address as typed.
        const QJsonObject state = netHttp("GET", standin.web() + "/standin/state").json();
        // Equal cipher text shows what was sent; this shows that the service can turn it back into
        // the address.
        const QJsonArray sent = state.value("42").toObject().value("webRequests").toArray();
        QCOMPARE(sent.last().toObject().value("webUrl").toString(), QString::fromUtf8(kWebUrl));
    }

    void downloadOverHttps()
    {
        LogCapture logCapture;
        // 3 * 1024 * 1024 + 17 is 3145745 bytes, not a multiple of any usual buffer size, so the
        // last piece is a short one and a lost tail would show.
        const QByteArray served = writeRecord("42_3_1700000100", 3 * 1024 * 1024 + 17);
        const QString target = work + "/download.flv";
        QFile::remove(target);
        // downloadVideo() takes no target, so the path has to be set in userMgr before the call.
        userMgr::instance()->downloadPath = target;
        netMgr::instance()->downloadVideo("42_3_1700000100.flv");
        QVERIFY(!netMgr::instance()->responseTimer->isActive()); // downloads leave the timer alone
        QTRY_COMPARE_WITH_TIMEOUT(events->count(WND_EVENT_TYPE_HIDE_DOWNLOAD), 1, 20000);
        // Leaves time for a late event or a second message to arrive before the lists are compared
        // as a whole.
        QTest::qWait(100);

        QCOMPARE(events->events.first().type, WND_EVENT_TYPE_SHOW_DOWNLOAD);
        QCOMPARE(QString::fromStdString(events->events.first().args.GetStringValue(0)),
            QStringLiteral("42_3_1700000100.flv"));
        QCOMPARE(events->events.last().type, WND_EVENT_TYPE_HIDE_DOWNLOAD);
        int last = 0;
        int progress = 0;
        // Skips the first event, SHOW_DOWNLOAD, and the last, HIDE_DOWNLOAD; all between must be
        // progress. Percentages may repeat but not fall: 10, 10, 45, 100 passes, 45, 10 does not.
        for (int i = 1; i + 1 < events->events.size(); ++i) {
            QCOMPARE(events->events[i].type, WND_EVENT_TYPE_DOWNLOAD_PROGRESS);
            const int percent = events->events[i].args.GetIntValue(0);
            QVERIFY(percent >= last && percent <= 100);
            last = percent;
            ++progress;
        }
        // At least two steps show that progress is reported along the way and not just once at the
        // end.
        QVERIFY2(progress >= 2, qPrintable(QString::number(progress)));
        QCOMPARE(last, 100);
        QVERIFY(!netMgr::instance()->downloadInProgress());

        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.size(), served.size());
        QVERIFY(file.readAll() == served);
        // The message says it is done and gives the file's hash and size,
        // and so does the log.
        const QString sha256
            = QString::fromLatin1(QCryptographicHash::hash(served, QCryptographicHash::Sha256).toHex());
        QCOMPARE(messages->texts(),
            QStringList {
                QString::fromUtf8("下载完成\nSHA-256：%1\n大小：%2 字节").arg(sha256).arg(served.size()) });
        QCOMPARE(messages->messages[0].parent, &dialogParent);
        QVERIFY(
            logCapture.contents().contains(QStringLiteral("qxdbg download stored: %1, %2 bytes, sha256 %3")
                                               .arg(target)
                                               .arg(served.size())
                                               .arg(sha256)
                                               .toUtf8()));

        const QJsonObject request = lastRequestTo("/vqa/downloadVideo");
        QCOMPARE(request.value("method").toString(), QStringLiteral("GET"));
        // The client was given the name with .flv and asks for it without: 42_3_1700000100.flv
        // becomes 42_3_1700000100.
        QCOMPARE(request.value("target").toString(),
            QStringLiteral("/vqa/downloadVideo?fileName=42_3_1700000100"));
        QCOMPARE(netCapturedBody(request), QByteArray());
    }

    // A record of 0 bytes counts as a failed download: the window is hidden and the user gets the
    // error text instead of a hash and size.
    void emptyDownload()
    {
        writeRecord("42_3_1700000200", 0);
        userMgr::instance()->downloadPath = work + "/empty.flv";
        netMgr::instance()->downloadVideo("42_3_1700000200.flv");
        QTRY_COMPARE(events->count(WND_EVENT_TYPE_HIDE_DOWNLOAD), 1);
        QTRY_COMPARE(messages->texts(), QStringList { QString::fromUtf8("下载异常") });
        QTest::qWait(300); // the reply's own end follows; it must change nothing
        QCOMPARE(events->count(WND_EVENT_TYPE_HIDE_DOWNLOAD), 1);
        QCOMPARE(messages->messages.size(), 1);
        QCOMPARE(messages->messages[0].parent, &dialogParent);
        QVERIFY(!netMgr::instance()->downloadInProgress());
    }

    // Three ways a target cannot be opened: its folder is missing, it is a folder itself, or no
    // path was chosen.
    void unwritableDownloadTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("missing folder") << work + "/no/such/folder/x.flv";
        QTest::newRow("a folder") << work;
        QTest::newRow("no path") << QString();
    }

    void unwritableDownloadTarget()
    {
        QFETCH(QString, target);
        writeRecord("42_3_1700000300", 1000);
        userMgr::instance()->downloadPath = target;
        netMgr::instance()->downloadVideo("42_3_1700000300.flv");
        // Compared at once, without waiting: the target is tried inside the call, before anything
        // is asked of the service. So not even SHOW_DOWNLOAD may follow.
        QCOMPARE(
            messages->texts(), QStringList { QString::fromUtf8("下载文件无法创建，请重新选择保存位置") });
        QCOMPARE(messages->messages[0].parent, &dialogParent);
        QTest::qWait(300);
        QVERIFY(events->events.isEmpty());
        QVERIFY(standin.requestsTo("/vqa/downloadVideo").isEmpty()); // never asked for
        // The client must not create missing folders on the way to the target.
        QVERIFY(!QFile::exists(work + "/no"));
        QVERIFY(!netMgr::instance()->downloadInProgress());
    }

    void fullDiskDuringDownload()
    {
        // Written before the limit is lowered: 200000 bytes are well over the 65536 allowed below,
        // and the limit would stop this write too.
        writeRecord("42_3_1700000400", 200000);
        // A full disk, the way the kernel says it: writes past a file size
        // limit fail (with SIGXFSZ ignored) as they would with no space left.
        userMgr::instance()->downloadPath = work + "/full.flv";
        // By default SIGXFSZ ends the process; ignored, the write fails with an error the client
        // can handle.
        signal(SIGXFSZ, SIG_IGN);
        rlimit before {};
        getrlimit(RLIMIT_FSIZE, &before);
        // A failing check returns from the test early, so the old limit is put back by a
        // destructor. Left in place, it would break the tests after this one, which write records
        // of several megabytes.
        struct Restore
        {
            rlimit limit;
            ~Restore() { setrlimit(RLIMIT_FSIZE, &limit); }
        } restore { before };
        rlimit limited = before;
        // Only the soft limit goes down. The hard limit stays, so the process may raise the soft
        // one again without special rights.
        limited.rlim_cur = 64 * 1024;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
        netMgr::instance()->downloadVideo("42_3_1700000400.flv");
        QTRY_COMPARE(messages->texts(), QStringList { QString::fromUtf8("下载文件写入失败") });
        // The pattern with * and the hidden files also catch a partial file under a temporary name
        // beginning with full.flv: nothing may stay behind.
        QVERIFY(QDir(work).entryList({ "full.flv*" }, QDir::Files | QDir::Hidden).isEmpty());
        QTest::qWait(300);
        QCOMPARE(events->count(WND_EVENT_TYPE_SHOW_DOWNLOAD), 1);
        QCOMPARE(events->count(WND_EVENT_TYPE_HIDE_DOWNLOAD), 1);
        QCOMPARE(messages->messages.size(), 1);
        QVERIFY(!netMgr::instance()->downloadInProgress());
    }

    void secondDownloadReplacesFirst()
    {
        // At 4 MiB the first download is still under way when the second starts right behind it.
        const QByteArray first = writeRecord("42_3_1700000500", 4 * 1024 * 1024);
        const QByteArray second = writeRecord("42_3_1700000600", 300000);
        userMgr::instance()->downloadPath = work + "/first.flv";
        netMgr::instance()->downloadVideo("42_3_1700000500.flv");
        userMgr::instance()->downloadPath = work + "/second.flv";
        netMgr::instance()->downloadVideo("42_3_1700000600.flv");
        QTRY_COMPARE_WITH_TIMEOUT(events->count(WND_EVENT_TYPE_HIDE_DOWNLOAD), 1, 20000);
        QTest::qWait(300);
        // The replaced download must not announce an end of its own, so there is one HIDE_DOWNLOAD
        // for the two calls.
        QCOMPARE(events->count(WND_EVENT_TYPE_HIDE_DOWNLOAD), 1);
        QFile file(work + "/second.flv");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == second); // nothing of the first mixed in
        // QFileInfo gives size 0 for a file that does not exist, so this holds whether the first
        // target is gone or cut short; it must not be complete.
        QVERIFY(QFileInfo(work + "/first.flv").size() < first.size());
    }

    // A server with a certificate the client has no reason to trust.
    void untrustedServerRefused()
    {
        // Signs in at the usual server first, so that there is a session the refused login could
        // damage.
        login();
        const QString dir = work + "/untrusted";
        QDir().mkpath(dir + "/records");
        QCOMPARE(QProcess::execute("openssl",
                     { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem", "-days", "2", "-subj",
                         "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost" }),
            0);
        QProcess server;
        server.setProgram(PELMAR_RUNTIME_DIR "/pelmar-standin");
        // The account is the one the login below uses, so that login would succeed if the client
        // accepted the certificate.
        server.setArguments({ "serve", "--cert", dir + "/cert.pem", "--key", dir + "/key.pem", "--record-dir",
            dir + "/records", "--port-file", dir + "/ports", "--account", "42:13800138000:pelmar123" });
        server.start();
        // The server chooses its ports and writes them to this file, one line each such as
        // api=8443; mid(4) below cuts off the first four characters and leaves the number.
        QTRY_VERIFY(QFile::exists(dir + "/ports"));
        QFile ports(dir + "/ports");
        QVERIFY(ports.open(QIODevice::ReadOnly));
        QString api, web;
        for (const QByteArray &line : ports.readAll().split('\n')) {
            if (line.startsWith("api="))
                api = "https://127.0.0.1:" + QString::fromLatin1(line.mid(4));
            if (line.startsWith("web="))
                web = "http://127.0.0.1:" + QString::fromLatin1(line.mid(4));
        }

        userMgr *s = userMgr::instance();
        const qint32 id = s->userId;
        const QString token = s->token;
        qputenv("PELMAR_API_BASE", api.toLatin1());
        netMgr::instance()->login("13800138000", kPassword, 1, "123456");
        QTRY_COMPARE(messages->texts(), QStringList { QString::fromUtf8("服务器异常") });
        QCOMPARE(s->userId, id);
        QCOMPARE(s->token, token);
        QVERIFY(events->events.isEmpty());
        // The handshake failed before any request reached the server.
        const QJsonArray seen
            = QJsonDocument::fromJson(netHttp("GET", web + "/standin/requests").body).array();
        // Asked over the plain HTTP port, which needs no certificate, so the log can be read
        // although HTTPS is refused.
        QCOMPARE(seen.size(), 0);
        server.terminate();
        QVERIFY(server.waitForFinished(5000));
    }

    void sessionExpiredShowsText()
    {
        login();
        // Issued tokens have 32 hex digits, so this one cannot belong to a session. The service's
        // text has to reach the user, and no FILE_LIST may follow.
        userMgr::instance()->token = "0000";
        netMgr::instance()->getVideoFileList();
        QTRY_COMPARE(messages->texts(), QStringList { QString::fromUtf8("登录已失效，请重新登录") });
        QVERIFY(events->events.isEmpty());
    }
};

QTEST_MAIN(TestNetService)
#include "test_net_service.moc"

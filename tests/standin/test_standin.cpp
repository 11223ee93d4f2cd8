// The stand-in service as a client other than ours would see it: account
// checks, the QR flow, bodies it cannot use, nginx's publish check and the
// records nginx writes, served back per user.

#include "core/utils.h"
#include "netTestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Runs the service once and checks from outside, over HTTP and RTMP, how it answers. The helpers
// build JSON bodies with an encrypted or an already broken field, the test slots send them, and
// the replies are compared by their code, des and data members. One service instance, started
// before the first test, is shared by the slots; those that need a session log in for themselves.
// Qt Test runs the slots in the order of declaration, and the last one stops the service, so a
// test that needs it running has to stand above that one.
QByteArray cipher(const QString &text)
{
    // The text is encrypted as UTF-8, so the result does not depend on the locale of the machine.
    const std::string sealed = desEncrypt(text.toUtf8().toStdString(), kTextCipherKey);
    // Encrypted bytes can hold any value, zero included, so the length is passed explicitly and
    // Base64 makes them fit for a JSON string.
    return QByteArray::fromStdString(
        base64Encode(reinterpret_cast<const unsigned char *>(sealed.data()), sealed.size()));
}

// The password comes in already encrypted, which lets loginChecks_data also pass clear text or
// text that is no Base64 through the same function.
QByteArray loginBody(const QString &phone, const QByteArray &passwordCipher, int type, const QString &code)
{
    QJsonObject o;
    o.insert("phone", phone);
    o.insert("password", QString::fromLatin1(passwordCipher));
    o.insert("type", type);
    o.insert("verificationCode", code);
    o.insert("loginType", 2);
    // deviceInfo is JSON text inside a string, not a nested object. loginChecks expects it back
    // character for character.
    o.insert("deviceInfo", "{\"ip\":\"127.0.0.1\",\"mac\":\"\",\"name\":\"t\"}");
    // Compact output puts no space after a colon. badBodies_data replaces pieces such as "type":1
    // by their exact text, and with the indented form those replacements would silently match
    // nothing.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The common members are inserted after `extra` and overwrite members of the same name in it. A
// test that wants a malformed userId or deviceInfo therefore has to change the finished bytes, as
// badBodies_data does.
QByteArray sessionBody(int userId, const QString &token, const QJsonObject &extra = QJsonObject())
{
    QJsonObject o = extra;
    o.insert("userId", userId);
    o.insert("token", token);
    o.insert("deviceInfo", "{}");
    o.insert("loginType", 2);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test uses one object for the whole run, so what initTestCase stores in the members is there
// for the later slots.
class TestStandin : public QObject
{
    Q_OBJECT

private:
    NetStandin standin;
    // Root of the scratch files: the service's run folder, the time-stamp files and the downloaded
    // recording. Set in initTestCase.
    QString work;

    // Posts to the API base. `path` needs its leading slash because the two are simply joined. The
    // web evidence request goes to another base and calls netHttp directly.
    NetHttpResult api(const QString &path, const QByteArray &body)
    {
        return netHttp("POST", standin.api() + path, body);
    }

    // Returns the session token, or an empty string if the login fails: missing JSON members read
    // as empty values all the way down. Nothing is checked here, so a failed login shows up in the
    // caller's next comparison.
    QString login(const QString &phone, const QString &password, int type)
    {
        const QJsonObject reply
            = api("/vqa/user/u_login", loginBody(phone, cipher(password), type, "123456")).json();
        return reply.value("data").toObject().value("userInfo").toObject().value("token").toString();
    }

    // Publishes a generated test picture under `name` and returns ffmpeg's exit code, or -1 if
    // ffmpeg did not start, crashed or ran over the limit. 0 means the whole stream was accepted.
    int push(const QString &name, const QString &key, int seconds)
    {
        QProcess ffmpeg;
        ffmpeg.setProgram("ffmpeg");
        // -re sends the frames at their real pace, so the push lasts about `seconds`; without it
        // the clip would go out as fast as it encodes. The name follows the live base directly,
        // which works because that base ends in a slash, as printsClientSettings checks.
        ffmpeg.setArguments(
            { "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10",
                "-t", QString::number(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                "yuv420p", "-f", "flv", standin.env.value("PELMAR_LIVE_BASE") + name + "?key=" + key });
        ffmpeg.start();
        if (!ffmpeg.waitForFinished(30000)) {
            ffmpeg.kill();
            // Waits for the killed process to be gone, so that the QProcess is not destroyed while
            // it still runs.
            ffmpeg.waitForFinished();
            return -1;
        }
        // The exit code means something only after a normal exit, so a crash is mapped to -1.
        return ffmpeg.exitStatus() == QProcess::NormalExit ? ffmpeg.exitCode() : -1;
    }

private slots:
    void initTestCase()
    {
        work = qEnvironmentVariable("PELMAR_TEST_WORK", QDir::tempPath());
        // QR tokens live two seconds here, so that qrTokenExpires can wait one out. The same limit
        // holds for qrWaitConfirmLogin, whose confirmation has to arrive within that time.
        QVERIFY(standin.start(work + "/standin", { "--qr-ttl", "2" }));
    }

    // In a full run the service has already been stopped by stopEndsEverything. This call matters
    // when only some tests are picked on the command line.
    void cleanupTestCase() { standin.stop(); }

    void printsClientSettings()
    {
        const auto &env = standin.env;
        // The patterns are anchored at both ends, so a trailing slash or path on a base fails.
        // Only the port is left open.
        QVERIFY(QRegularExpression("^https://127\\.0\\.0\\.1:\\d+$")
                    .match(env.value("PELMAR_API_BASE"))
                    .hasMatch());
        QVERIFY(QRegularExpression("^http://127\\.0\\.0\\.1:\\d+$")
                    .match(env.value("PELMAR_WEB_EVIDENCE_BASE"))
                    .hasMatch());
        // Here the trailing slash is required, because the record name is appended straight to
        // this base.
        QVERIFY(QRegularExpression("^rtmp://127\\.0\\.0\\.1:\\d+/pelmarrecord/$")
                    .match(env.value("PELMAR_LIVE_BASE"))
                    .hasMatch());
        QCOMPARE(env.value("PELMAR_STREAM_KEY"), QStringLiteral("905874"));
        QCOMPARE(env.value("PELMAR_IP_ECHO_URL"), env.value("PELMAR_WEB_EVIDENCE_BASE") + "/dyndns/getip");
        QVERIFY(QFile::exists(env.value("PELMAR_CA_FILE")));
        QVERIFY(env.contains("PELMAR_SITE"));

        // The echo answers the way the client's parser expects.
        const NetHttpResult echo = netHttp("GET", env.value("PELMAR_IP_ECHO_URL"));
        QCOMPARE(parsePublicIp(QString::fromUtf8(echo.body)), QStringLiteral("127.0.0.1"));

        // `env` prints the same settings again.
        QProcess script;
        // The script runs as a new process and is told of the running instance only through its
        // run folder.
        script.start(PELMAR_SOURCE_DIR "/scripts/standin.sh", { "env", "--run-dir", standin.dir });
        QVERIFY(script.waitForFinished(10000));
        const QString again = QString::fromUtf8(script.readAllStandardOutput());
        // The newline belongs to the check: without it a port 4012 would also be found in a
        // printed 40123.
        QVERIFY(again.contains("export PELMAR_API_BASE=" + env.value("PELMAR_API_BASE") + "\n"));
        QVERIFY(again.contains("export PELMAR_LIVE_BASE=" + env.value("PELMAR_LIVE_BASE") + "\n"));
    }

    // The authority as any RFC 3161 client sees it: OpenSSL's own tools make
    // the request and check the token against the stand-in's CA.
    void timeStampAuthority_data()
    {
        QTest::addColumn<QStringList>("queryArgs"); // empty: a body that is no request
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("replyStatus"); // as `openssl ts -reply -text` prints it
        // Whether `openssl ts -verify` accepts the reply with nothing but the CA file to go by.
        QTest::addColumn<bool>("verifies");
        QTest::newRow("sha256 with certificates")
            << QStringList { "-sha256", "-cert" } << QByteArray("application/timestamp-query") << 200
            << "Granted" << true;
        // Without -cert the reply is granted but does not carry the signer's certificate.
        // Verification is given only the CA, cannot find the signer and fails.
        QTest::newRow("sha512 without certificates")
            << QStringList { "-sha512" } << QByteArray("application/timestamp-query") << 200 << "Granted"
            << false;
        // A refusal is itself a well-formed time-stamp reply, so it travels with HTTP 200 and only
        // the status inside differs.
        QTest::newRow("sha1 refused")
            << QStringList { "-sha1", "-cert" } << QByteArray("application/timestamp-query") << 200
            << "Rejected" << false;
        QTest::newRow("not a request")
            << QStringList() << QByteArray("application/timestamp-query") << 200 << "Rejected" << false;
        // The query is a valid one, so the header alone causes the 415. The last two columns are
        // not looked at, since the test ends after the HTTP status.
        QTest::newRow("wrong content type")
            << QStringList { "-sha256", "-cert" } << QByteArray("application/octet-stream") << 415
            << QString() << false;
    }

    // Hashes a data file into a query, posts it, stores the reply and lets openssl read and verify
    // it. Rows with another HTTP status or without a verifiable token leave early.
    void timeStampAuthority()
    {
        QFETCH(QStringList, queryArgs);
        QFETCH(QByteArray, contentType);
        QFETCH(int, httpStatus);
        QFETCH(QString, replyStatus);
        QFETCH(bool, verifies);
        const QString dir = work + "/tsa";
        QVERIFY(QDir().mkpath(dir));
        QFile data(dir + "/data.bin");
        QVERIFY(data.open(QIODevice::WriteOnly));
        // The row's name is part of the data, so each row has its own hash and a reply belonging
        // to another row would not verify.
        data.write(QByteArray(5000, 'x') + QTest::currentDataTag());
        data.close();
        // Returns the exit code, or -1 if openssl did not finish normally. Both output channels
        // are joined so that a failed check can show the error text as well.
        auto openssl = [](const QStringList &args, QByteArray *out = nullptr) {
            QProcess p;
            p.start("openssl", args);
            const bool done = p.waitForFinished(30000);
            if (out)
                *out = p.readAllStandardOutput() + p.readAllStandardError();
            return done && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        // Stays as it is for the row with no query arguments, which sends a body that is no
        // request.
        QByteArray request = "no request";
        if (!queryArgs.isEmpty()) {
            QCOMPARE(openssl(QStringList { "ts", "-query", "-data", data.fileName(), "-out", dir + "/q.tsq" }
                         + queryArgs),
                0);
            QFile q(dir + "/q.tsq");
            QVERIFY(q.open(QIODevice::ReadOnly));
            request = q.readAll();
        }
        const NetHttpResult reply
            = netHttp("POST", standin.env.value("PELMAR_TSA_URL"), request, contentType);
        QCOMPARE(reply.status, httpStatus);
        if (httpStatus != 200)
            return;
        QFile r(dir + "/r.tsr");
        QVERIFY(r.open(QIODevice::WriteOnly));
        r.write(reply.body);
        r.close();
        QByteArray text;
        // Rejected replies have to be readable too, so exit code 0 is expected before the status
        // text is looked at.
        QCOMPARE(openssl({ "ts", "-reply", "-in", r.fileName(), "-text" }, &text), 0);
        QVERIFY2(text.contains("Status: " + replyStatus.toLatin1()), text.constData());
        const QString ca = standin.env.value("PELMAR_TSA_CA_FILE");
        QByteArray verifyText;
        const int verified = openssl(
            { "ts", "-verify", "-in", r.fileName(), "-data", data.fileName(), "-CAfile", ca }, &verifyText);
        // Compared in both directions: a token that verifies although the row says it should not
        // is a failure as well.
        QVERIFY2((verified == 0) == verifies, verifyText.constData());
        if (!verifies)
            return;
        // Checking against the query goes further than checking against the data: it also compares
        // the nonce that `openssl ts -query` adds by default, which ties the reply to this very
        // request.
        QCOMPARE(
            openssl({ "ts", "-verify", "-in", r.fileName(), "-queryfile", dir + "/q.tsq", "-CAfile", ca }),
            0);
        // Trusted only through its own CA: the system's roots do not vouch for it.
        QVERIFY(openssl({ "ts", "-verify", "-in", r.fileName(), "-data", data.fileName(), "-CApath",
                    "/etc/ssl/certs" })
            != 0);
    }

    // The refused rows differ from the first, working one in a single argument, so the code can be
    // put down to that argument. Unknown phone and unusable or wrong password share 1001; the
    // verification code gives 1002 and the account type 1003.
    void loginChecks_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::newRow("demo account") << loginBody("13800138000", cipher("pelmar123"), 1, "123456") << 0;
        QTest::newRow("legal person") << loginBody("13900139000", cipher("legal2019"), 2, "123456") << 0;
        QTest::newRow("wrong password") << loginBody("13800138000", cipher("pelmar12"), 1, "123456") << 1001;
        // The right password, but not encrypted: it must not be accepted as it is.
        QTest::newRow("password in clear") << loginBody("13800138000", "pelmar123", 1, "123456") << 1001;
        QTest::newRow("password not base64") << loginBody("13800138000", "@@@@", 1, "123456") << 1001;
        QTest::newRow("unknown phone") << loginBody("13000000000", cipher("pelmar123"), 1, "123456") << 1001;
        QTest::newRow("wrong code") << loginBody("13800138000", cipher("pelmar123"), 1, "000000") << 1002;
        QTest::newRow("wrong subject") << loginBody("13800138000", cipher("pelmar123"), 2, "123456") << 1003;
    }

    void loginChecks()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        const NetHttpResult result = api("/vqa/user/u_login", body);
        // Refusals are ordinary HTTP successes too; the outcome is in the envelope's code.
        QCOMPARE(result.error, QNetworkReply::NoError);
        const QJsonObject reply = result.json();
        // The default of -1 keeps a reply without a code from reading as 0, which means success.
        QCOMPARE(reply.value("code").toInt(-1), code);
        if (code == 0) {
            const QJsonObject user = reply.value("data").toObject().value("userInfo").toObject();
            QVERIFY(user.value("id").toInt() > 0);
            QVERIFY(!user.value("token").toString().isEmpty());
            QVERIFY(!user.value("name").toString().isEmpty());
            QCOMPARE(user.value("deviceInfo").toString(),
                QStringLiteral("{\"ip\":\"127.0.0.1\",\"mac\":\"\",\"name\":\"t\"}"));
        } else {
            QVERIFY(!reply.value("des").toString().isEmpty());
            // A refused login must not carry user data along with the error text.
            QVERIFY(!reply.contains("data"));
        }
    }

    // Whatever arrives, the answer is an envelope with a text, and the
    // service keeps answering.
    void badBodies_data()
    {
        // Crosses six endpoints with eight body shapes, which gives 48 rows, then adds single rows
        // whose JSON is valid but holds a member of the wrong type.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        const QStringList endpoints { "/vqa/user/u_login", "/vqa/user/s_getQRCodeStatusRequest",
            "/vqa/saveEvidence/s_saveDeviceInfoRequest", "/vqa/saveEvidence/s_getVideoFileListRequest",
            "/vqa/saveEvidence/s_saveVideoRequest", "/vqa/saveEvidence/s_getVideoFileDetailRequest" };
        // The bytes ff and fe never occur in valid UTF-8. The nested arrays are 100000 levels
        // deep, which strains a recursive parser, and the huge body carries a 2 MiB string.
        const QList<QPair<const char *, QByteArray>> shapes {
            { "not json", "phone=1&password=2" },
            { "empty", "" },
            { "array", "[1,2]" },
            { "empty object", "{}" },
            { "null", "null" },
            { "bad utf-8", "{\"phone\":\"\xff\xfe\"}" },
            { "deep nesting", QByteArray(100000, '[') + QByteArray(100000, ']') },
            { "huge", "{\"phone\":\"" + QByteArray(2 * 1024 * 1024, 'a') + "\"}" },
        };
        for (const QString &endpoint : endpoints) {
            // The row name is the last part of the path plus the shape, such as "u_login: empty".
            for (const auto &shape : shapes)
                QTest::newRow(qPrintable(endpoint.section('/', -1) + ": " + shape.first))
                    << endpoint << shape.second;
        }
        // Wrong JSON types in members the service reads.
        QTest::newRow("login: numeric phone") << QStringLiteral("/vqa/user/u_login")
                                              << QByteArray("{\"phone\":138,\"password\":\"x\",\"type\":1,"
                                                            "\"verificationCode\":\"1\",\"loginType\":2,"
                                                            "\"deviceInfo\":\"\"}");
        // Only the type changes, from the number 1 to the text "1"; the rest is the login that
        // succeeds in loginChecks.
        QTest::newRow("login: string type") << QStringLiteral("/vqa/user/u_login")
                                            << loginBody("13800138000", cipher("pelmar123"), 1, "123456")
                                                   .replace("\"type\":1", "\"type\":\"1\"");
        QTest::newRow("qr: array token") << QStringLiteral("/vqa/user/s_getQRCodeStatusRequest")
                                         << QByteArray("{\"token\":[],\"loginType\":2,\"deviceInfo\":\"\"}");
        QTest::newRow("list: string userId")
            << QStringLiteral("/vqa/saveEvidence/s_getVideoFileListRequest")
            << sessionBody(42, "t", { { "vType", 3 } }).replace("\"userId\":42", "\"userId\":\"42\"");
        QTest::newRow("list: object deviceInfo")
            << QStringLiteral("/vqa/saveEvidence/s_getVideoFileListRequest")
            << sessionBody(42, "t", { { "vType", 3 } }).replace("\"deviceInfo\":\"{}\"", "\"deviceInfo\":{}");
        QTest::newRow("commit: array videoName") << QStringLiteral("/vqa/saveEvidence/s_saveVideoRequest")
                                                 << sessionBody(42, "t",
                                                        { { "name", "n" }, { "description", "d" },
                                                            { "videoName", QJsonArray() }, { "vType", 3 } });
        // 42.5 is a number, so a check for the JSON type alone lets it pass, and cutting it to an
        // integer would yield 42, an existing user.
        QTest::newRow("detail: fractional userId")
            << QStringLiteral("/vqa/saveEvidence/s_getVideoFileDetailRequest")
            << sessionBody(42, "t", { { "videoName", "42_3_1" } })
                   .replace("\"userId\":42", "\"userId\":42.5");
    }

    void badBodies()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        const NetHttpResult result = api(path, body);
        QCOMPARE(result.body.isEmpty(), false);
        const QJsonDocument doc = QJsonDocument::fromJson(result.body);
        QVERIFY2(doc.isObject(), result.body.left(200).constData());
        // Here a missing or non-numeric code has to fail, so the default is 0, the success value,
        // unlike the -1 used where success is expected.
        QVERIFY(doc.object().value("code").toInt(0) != 0);
        QVERIFY(!doc.object().value("des").toString().isEmpty());
        // Still alive.
        QCOMPARE(netHttp("GET", standin.env.value("PELMAR_IP_ECHO_URL")).status, 200);
    }

    void webEvidenceChecks()
    {
        // The token belongs to user 42, so the session bodies below have to name that id with it.
        const QString token = login("13800138000", "pelmar123", 1);
        const QString url = standin.web() + "/saveEvidence/s_sendWebQzRequest";
        QJsonObject ok { { "name", "2019-03-08-14:05:09_pc_42" },
            { "webUrl", QString::fromLatin1(cipher("a.com")) } };
        QJsonObject reply = netHttp("POST", url, sessionBody(42, token, ok)).json();
        QCOMPARE(reply.value("code").toInt(-1), 0);
        // The address was sent encrypted and comes back in clear, which shows that the service
        // decrypts with the same key and coding as cipher().
        QCOMPARE(reply.value("data").toObject().value("webUrl").toString(), QStringLiteral("a.com"));

        // Session and token are good here; only the address is unencrypted, and its dot is not
        // even in the Base64 alphabet.
        QJsonObject notCipher { { "name", "n" }, { "webUrl", "a.com" } };
        reply = netHttp("POST", url, sessionBody(42, token, notCipher)).json();
        QCOMPARE(reply.value("code").toInt(), 1006);
        QVERIFY(!reply.value("des").toString().isEmpty());

        // The body that succeeded above, with another token, so 1005 comes from the session check.
        reply = netHttp("POST", url, sessionBody(42, "stale", ok)).json();
        QCOMPARE(reply.value("code").toInt(), 1005);
        // JSON that is cut off. The exact code is left open; it only has to be an error with a
        // text.
        reply = netHttp("POST", url, "{\"name\":").json();
        QVERIFY(reply.value("code").toInt() != 0);
        QVERIFY(!reply.value("des").toString().isEmpty());
    }

    // Follows one token through its states: 1036 while it waits, 0 once after the confirmation,
    // then 1034.
    void qrWaitConfirmLogin()
    {
        const QString token = netHttp("GET", standin.api() + "/vqa/user/s_getQRCodeTokenRequest/2")
                                  .json()
                                  .value("data")
                                  .toObject()
                                  .value("token")
                                  .toString();
        QVERIFY(!token.isEmpty());
        const QByteArray status
            = "{\"deviceInfo\":\"d\",\"loginType\":2,\"token\":\"" + token.toLatin1() + "\"}";
        // Asked twice because a client polls: a status request must not use up or change a waiting
        // token.
        QCOMPARE(api("/vqa/user/s_getQRCodeStatusRequest", status).json().value("code").toInt(), 1036);
        QCOMPARE(api("/vqa/user/s_getQRCodeStatusRequest", status).json().value("code").toInt(), 1036);

        // Confirmed through the script, as a person would at the console.
        QProcess script;
        // No token is passed, so the script has to find the waiting one itself. The phone decides
        // which account gets logged in.
        script.start(PELMAR_SOURCE_DIR "/scripts/standin.sh",
            { "confirm-qr", "--run-dir", standin.dir, "--phone", "13900139000" });
        QVERIFY(script.waitForFinished(10000));
        QCOMPARE(script.exitCode(), 0);

        const QJsonObject reply = api("/vqa/user/s_getQRCodeStatusRequest", status).json();
        QCOMPARE(reply.value("code").toInt(-1), 0);
        const QJsonObject user = reply.value("data").toObject().value("userInfo").toObject();
        // The poll never named a user; 57 comes from the phone given at the confirmation.
        QCOMPARE(user.value("id").toInt(), 57);
        QCOMPARE(user.value("deviceInfo").toString(), QStringLiteral("d"));
        // A token logs in once.
        QCOMPARE(api("/vqa/user/s_getQRCodeStatusRequest", status).json().value("code").toInt(), 1034);
    }

    void qrTokenExpires()
    {
        auto newToken = [this] {
            return netHttp("GET", standin.api() + "/vqa/user/s_getQRCodeTokenRequest/2")
                .json()
                .value("data")
                .toObject()
                .value("token")
                .toString();
        };
        const QString token = newToken();
        const QByteArray status
            = "{\"deviceInfo\":\"\",\"loginType\":2,\"token\":\"" + token.toLatin1() + "\"}";
        QCOMPARE(api("/vqa/user/s_getQRCodeStatusRequest", status).json().value("code").toInt(), 1036);
        // 100 ms more than the lifetime, so the token is past its end when it is asked for again.
        QTest::qWait(2100); // started with a 2 s lifetime
        QCOMPARE(api("/vqa/user/s_getQRCodeStatusRequest", status).json().value("code").toInt(), 1034);
        QCOMPARE(standin.confirmQr(token).value("code").toInt(), 1034); // too late to confirm

        const QString fresh = newToken();
        QVERIFY(!fresh.isEmpty() && fresh != token);
        const QByteArray freshStatus
            = "{\"deviceInfo\":\"\",\"loginType\":2,\"token\":\"" + fresh.toLatin1() + "\"}";
        // A new token starts waiting afresh, whatever happened to the expired one.
        QCOMPARE(api("/vqa/user/s_getQRCodeStatusRequest", freshStatus).json().value("code").toInt(), 1036);
        // A token that was never issued gets the same code as an expired or used one.
        QCOMPARE(api("/vqa/user/s_getQRCodeStatusRequest",
                     "{\"deviceInfo\":\"\",\"loginType\":2,\"token\":\"never-issued\"}")
                     .json()
                     .value("code")
                     .toInt(),
            1034);
    }

    void pushWithWrongKeyRefused()
    {
        // The name starts with the owner's id and ends with a time in seconds. Going back 100
        // seconds keeps it apart from the name recordedPushListedAndDownloaded makes from the
        // current time.
        const QString name = QStringLiteral("42_3_%1").arg(QDateTime::currentSecsSinceEpoch() - 100);
        QVERIFY(push(name, "000000", 1) != 0);
        // The refusal has to come before anything is recorded, so no file may be left under that
        // name.
        QVERIFY(!QFile::exists(standin.recordDir() + "/" + name + ".flv"));
    }

    void recordedPushListedAndDownloaded()
    {
        // Read once, because both the record's name and the time expected in the list come from
        // this value.
        const qint64 seconds = QDateTime::currentSecsSinceEpoch();
        const QString name = QStringLiteral("42_3_%1").arg(seconds);
        QCOMPARE(push(name, "905874", 2), 0);
        const QString recorded = standin.recordDir() + "/" + name + ".flv";
        // The recording is written by another process and may appear only after ffmpeg has ended,
        // so the check is repeated for a while instead of made once.
        QTRY_VERIFY(QFileInfo(recorded).size() > 0);

        const QString token42 = login("13800138000", "pelmar123", 1);
        const QString token57 = login("13900139000", "legal2019", 2);

        // The owner sees it; another user does not.
        QJsonObject reply
            = api("/vqa/saveEvidence/s_getVideoFileListRequest", sessionBody(42, token42, { { "vType", 3 } }))
                  .json();
        QCOMPARE(reply.value("code").toInt(-1), 0);
        QJsonObject found;
        // The list may hold other recordings of this user, so the entry is looked up by name, not
        // by position.
        for (const QJsonValue &v : reply.value("data").toArray()) {
            if (v.toObject().value("fileName").toString() == name + ".flv")
                found = v.toObject();
        }
        QVERIFY(!found.isEmpty());
        // The listed time comes from the seconds in the name, turned into local time, so the
        // service and this test have to run in the same time zone.
        QCOMPARE(found.value("optTime").toString(),
            QDateTime::fromSecsSinceEpoch(seconds).toString("yyyy-MM-dd hh:mm:ss"));
        QCOMPARE(found.value("day").toString(), QString::fromUtf8("30天"));
        reply
            = api("/vqa/saveEvidence/s_getVideoFileListRequest", sessionBody(57, token57, { { "vType", 3 } }))
                  .json();
        // Names begin with the owner's id, so the prefix is enough to spot a record of user 42 in
        // the list of user 57.
        for (const QJsonValue &v : reply.value("data").toArray())
            QVERIFY(!v.toObject().value("fileName").toString().startsWith("42_"));

        reply = api("/vqa/saveEvidence/s_getVideoFileDetailRequest",
            sessionBody(42, token42, { { "videoName", name } }))
                    .json();
        // Asked for without the extension, answered with it. If the array is empty, first() gives
        // an undefined value and the comparison fails without a crash.
        QCOMPARE(
            reply.value("data").toArray().first().toObject().value("fileName").toString(), name + ".flv");
        QVERIFY(!reply.value("data").toArray().first().toObject().value("fileSize").toString().isEmpty());
        reply = api("/vqa/saveEvidence/s_getVideoFileDetailRequest",
            sessionBody(57, token57, { { "videoName", name } }))
                    .json();
        // Another user's record gives the same code that downloadNames gets for one that does not
        // exist.
        QCOMPARE(reply.value("code").toInt(), 1004);

        // Commit: by the owner yes, by another user no.
        reply = api("/vqa/saveEvidence/s_saveVideoRequest",
            sessionBody(57, token57,
                { { "name", "n" }, { "description", "" }, { "videoName", name }, { "vType", 3 } }))
                    .json();
        QCOMPARE(reply.value("code").toInt(), 1004);
        reply = api("/vqa/saveEvidence/s_saveVideoRequest",
            sessionBody(42, token42,
                { { "name", "n" }, { "description", "" }, { "videoName", name }, { "vType", 3 } }))
                    .json();
        QCOMPARE(reply.value("code").toInt(-1), 0);
        // The commit window sends the file name with its extension.
        reply = api("/vqa/saveEvidence/s_saveVideoRequest",
            sessionBody(42, token42,
                { { "name", "n2" }, { "description", "" }, { "videoName", name + ".flv" }, { "vType", 3 } }))
                    .json();
        // The same record was committed just before under another title; a second commit is
        // accepted as well.
        QCOMPARE(reply.value("code").toInt(-1), 0);

        // The download is the recorded file and plays.
        const NetHttpResult download = netHttp("GET", standin.api() + "/vqa/downloadVideo?fileName=" + name);
        QCOMPARE(download.status, 200);
        QFile source(recorded);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY(download.body == source.readAll());
        const QString copy = work + "/downloaded.flv";
        QFile out(copy);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(download.body);
        // Closing flushes the buffered bytes to disk before ffprobe opens the file.
        out.close();
        QProcess probe;
        probe.start("ffprobe",
            { "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", copy });
        QVERIFY(probe.waitForFinished(20000));
        QCOMPARE(probe.exitCode(), 0);
        // p=0 leaves out the section name, so the line holds just codec, width and height: the
        // 320x240 H.264 picture that push() sent.
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("h264,320,240"));
    }

    void downloadNames_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("missing") << QStringLiteral("fileName=42_3_1");
        // Leaves a bare question mark at the end of the URL.
        QTest::newRow("no query") << QString();
        // %2F decodes to a slash, so the service sees ../standin.log as one parameter value. The
        // absolute path in the next row is built the same way.
        QTest::newRow("parent folder") << QStringLiteral("fileName=..%2Fstandin.log");
        QTest::newRow("absolute") << QStringLiteral("fileName=%2Fetc%2Fpasswd");
        QTest::newRow("with extension") << QStringLiteral("fileName=42_3_1.flv");
    }

    void downloadNames()
    {
        QFETCH(QString, query);
        const NetHttpResult result = netHttp("GET", standin.api() + "/vqa/downloadVideo?" + query);
        // Unlike a refused login, a failed download also shows in the HTTP status, while the body
        // is still an envelope. The rows share one answer, so a path outside the records looks
        // just like a missing record.
        QCOMPARE(result.status, 404);
        QCOMPARE(result.json().value("code").toInt(), 1004);
    }

    void stopEndsEverything()
    {
        // Both addresses are read before stop(), while the settings surely still describe the
        // running service.
        const QUrl apiUrl(standin.api());
        const QUrl live(standin.env.value("PELMAR_LIVE_BASE"));
        standin.stop();
        // HTTP and RTMP listen on ports of their own, so each has to be tried; a refused
        // connection is the expected result.
        for (int port : { apiUrl.port(), live.port() }) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
            QVERIFY(!socket.waitForConnected(1000));
        }
        QVERIFY(!QFile::exists(standin.dir + "/state.env"));
    }
};

// Supplies main() with an application object, which the network classes need for their event loop.
// The moc include after it is required because a class with Q_OBJECT is defined in this source
// file; without it the program does not link.
QTEST_MAIN(TestStandin)
#include "test_standin.moc"

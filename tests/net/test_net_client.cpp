// The service client without the service: the reply envelope, dispatch by
// path, the reply handlers on odd data, download progress, the response
// timer against a peer that answers late or never, and its messages.

#include "core/userMgr.h"
#include "net/fileDownload.h"
#include "netTestSupport.h"

#include <QApplication>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The .invalid top-level domain is reserved and never resolves. URLs built on it only label fake
// replies; the tests that use real sockets set a loopback base instead.
const char kApi[] = "https://api.test.invalid";

// Joins base and path as Latin-1 text, leaving percent escapes as written. A path such as
// u%5Flogin therefore reaches the client still encoded, which one dispatch row depends on.
QString path(const char *p)
{
    return QString::fromLatin1(kApi) + QLatin1String(p);
}

} // namespace

// Drives the netMgr singleton in two ways. Most tests hand a NetFakeReply straight to its slots,
// so results can be checked on the next line; the live ones point PELMAR_API_BASE at a loopback
// port and wait with QTRY macros. Outcomes are read from three shared places: the recorded events,
// the recorded messages and the userMgr session. Since these outlive a test, init() resets them
// before each row, and a test that swaps the message hook must put the recorder back.
class TestNetClient : public QObject
{
    Q_OBJECT

private:
    // Both recorders are singletons fetched in initTestCase(). Test functions that fetch a column
    // called "events" or "messages" hide these members and have to write this-> to reach them.
    NetEventRecorder *events = nullptr;
    NetMessageRecorder *messages = nullptr;
    // A widget may only be built once a QApplication exists, which QTEST_MAIN ensures by creating
    // the application before the test object. It is never shown; the tests compare its address to
    // see which parent a message was given.
    QWidget dialogParent;

    // Fills the session with recognisable values, so that a handler which leaves a field alone can
    // be told from one that clears it: user 9, name "before". Both lists start with one record,
    // which is why later tests expect a size of 1 for a list that must stay untouched.
    void resetSession()
    {
        userMgr *s = userMgr::instance();
        s->userId = 9;
        s->userName = QStringLiteral("before");
        s->token = QStringLiteral("tok-before");
        s->deviceInfo = QStringLiteral("{\"ip\":\"1.2.3.4\"}");
        s->videoFileList = QVariantList { QVariantMap { { "fileName", "old.flv" } } };
        s->videoFileDetails = QVariantList { QVariantMap { { "fileName", "old.flv" } } };
        s->dialogParent = &dialogParent;
    }

    // Calls the slot directly, without the event loop, so the handler has finished when this
    // returns. The reply has to be on the heap because the client releases it by deferred delete.
    void feed(const QString &url, const QByteArray &body)
    {
        netMgr::instance()->finishedPostSlot(new NetFakeReply(url, body));
    }

private slots:
    // Runs once, before any test. The recorder's hook has to be in place before the first reply,
    // or messages would leave as the signal and not be recorded.
    void initTestCase()
    {
        netMgr::instance()->init();
        events = NetEventRecorder::instance();
        messages = NetMessageRecorder::instance();
        messages->install();
    }

    // Qt Test calls this before each data row as well as before each plain test, so rows do not
    // see each other's events, messages or session changes.
    void init()
    {
        events->events.clear();
        messages->messages.clear();
        resetSession();
    }

    // An empty "message" means that no message may appear, and "data" is compared only where
    // "result" is true. The odd codes include 2147483648 and -2147483649, each one step outside
    // the range of a 32-bit int, so they must be refused rather than wrapped.
    void parseReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QVector<int>>("events");
        QTest::addColumn<QByteArray>("data");

        // Two texts separate two kinds of failure: this one for a body that does not parse as
        // JSON, the next for valid JSON that is not a usable envelope.
        const QString serverError = QString::fromUtf8("服务器异常");
        const QString badReply = QString::fromUtf8("返回信息异常");
        QTest::newRow("empty body") << QByteArray() << false << serverError << QVector<int>() << QByteArray();
        QTest::newRow("not json") << QByteArray("<html>502</html>") << false << serverError << QVector<int>()
                                  << QByteArray();
        QTest::newRow("cut json") << QByteArray("{\"code\":0,\"data\":{") << false << serverError
                                  << QVector<int>() << QByteArray();
        QTest::newRow("json array") << QByteArray("[{\"code\":0}]") << false << badReply << QVector<int>()
                                    << QByteArray();
        // A missing code fails silently. The next row shows that this holds even when "des" has a
        // text that could have been shown.
        QTest::newRow("empty object")
            << QByteArray("{}") << false << QString() << QVector<int>() << QByteArray();
        QTest::newRow("no code") << QByteArray("{\"data\":{},\"des\":\"x\"}") << false << QString()
                                 << QVector<int>() << QByteArray();
        QTest::newRow("code 0 with data") << QByteArray("{\"code\":0,\"data\":{\"a\":1}}") << true
                                          << QString() << QVector<int>() << QByteArray("{\"a\":1}");
        // Success needs the "data" member to be present. Here the code is 0, yet the reply fails
        // with the bad-reply text, and the server's "ok" is not shown.
        QTest::newRow("code 0 without data") << QByteArray("{\"code\":0,\"des\":\"ok\"}") << false << badReply
                                             << QVector<int>() << QByteArray();
        // A code may arrive as a string, provided the text is an integer: "0" is taken as 0, while
        // "abc" and the empty text are refused in the rows below.
        QTest::newRow("code string 0") << QByteArray("{\"code\":\"0\",\"data\":[]}") << true << QString()
                                       << QVector<int>() << QByteArray("[]");
        // A code that is no integer is no success, whatever "data" holds.
        for (const char *code : { "5.5", "\"abc\"", "\"\"", "2147483648", "-2147483649", "1e300", "true",
                 "false", "null", "[0]", "{}" })
            QTest::newRow(qPrintable(QStringLiteral("code %1").arg(code)))
                << (QByteArray("{\"code\":") + code + ",\"data\":{\"a\":1},\"des\":\"x\"}") << false
                << badReply << QVector<int>() << QByteArray();
        // JSON has a single number type, so 0.0 and 0 are the same value after parsing. The check
        // is on the value being whole, not on how it was written.
        QTest::newRow("code 0.0 is the number 0") << QByteArray("{\"code\":0.0,\"data\":[1]}") << true
                                                  << QString() << QVector<int>() << QByteArray("[1]");
        // This code is reported as an event and not as a message. The next row has a "des" as
        // well, and that text must not be shown either.
        QTest::newRow("code string 1034") << QByteArray("{\"code\":\"1034\"}") << false << QString()
                                          << QVector<int> { WND_EVENT_TYPE_QRCODE_EXPIRED } << QByteArray();
        QTest::newRow("code 1034") << QByteArray("{\"code\":1034,\"des\":\"expired\"}") << false << QString()
                                   << QVector<int> { WND_EVENT_TYPE_QRCODE_EXPIRED } << QByteArray();
        // A failure that stays quiet: neither an event nor a message, although "des" holds a text.
        // A caller that polls can get this reply repeatedly without disturbing the user.
        QTest::newRow("code 1036") << QByteArray("{\"code\":1036,\"des\":\"waiting\"}") << false << QString()
                                   << QVector<int>() << QByteArray();
        // For other failure codes the server's own text is the message. Where "des" is absent or
        // not a string, as in the two rows after this, the call fails without a message.
        QTest::newRow("code 5 with des") << QByteArray("{\"code\":5,\"des\":\"验证码错误\"}") << false
                                         << QString::fromUtf8("验证码错误") << QVector<int>() << QByteArray();
        QTest::newRow("code 5 without des")
            << QByteArray("{\"code\":5,\"data\":{}}") << false << QString() << QVector<int>() << QByteArray();
        QTest::newRow("code 5 with numeric des")
            << QByteArray("{\"code\":5,\"des\":17}") << false << QString() << QVector<int>() << QByteArray();
    }

    void parseReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, result);
        QFETCH(QString, message);
        QFETCH(QVector<int>, events);
        QFETCH(QByteArray, data);

        // QPointer turns null when the object is destroyed, which lets the end of the test check
        // the deletion without touching freed memory.
        QPointer<NetFakeReply> reply = new NetFakeReply(path("/vqa/user/u_login"), body);
        QJsonValue out;
        // Calls the parser directly, so the login path in the URL starts no login handler. Events
        // seen here come from the parser itself.
        QCOMPARE(netMgr::instance()->parseReply(reply, out), result);
        QCOMPARE(messages->texts(), message.isEmpty() ? QStringList() : QStringList { message });
        if (!message.isEmpty())
            QCOMPARE(messages->messages.first().parent, &dialogParent);
        QCOMPARE(this->events->types(), events);
        if (result) {
            // QJsonDocument takes only an array or an object at the top, so the value is wrapped
            // according to its type. The compact form has no whitespace and can be compared byte
            // for byte with the column.
            const QJsonDocument doc
                = out.isArray() ? QJsonDocument(out.toArray()) : QJsonDocument(out.toObject());
            QCOMPARE(doc.toJson(QJsonDocument::Compact), data);
        }
        // The parser owns the reply once it has read it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // deleteLater() only posts an event. The explicit DeferredDelete flush above delivers it
        // at once, since no event loop runs here to do so.
        QVERIFY(reply.isNull());
    }

    // A null reply is a plain failure: the function returns false and shows no message.
    void parseReplyWithoutReply()
    {
        QJsonValue out;
        QVERIFY(!netMgr::instance()->parseReply(nullptr, out));
        QVERIFY(messages->messages.isEmpty());
    }

    void dispatch_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVector<int>>("events");
        QTest::addColumn<QStringList>("messages");

        // A full login body. Rows for paths that must not be handled reuse it, since any dispatch
        // to the login handler would show up as three events.
        const QByteArray loginOk
            = "{\"code\":0,\"data\":{\"userInfo\":{\"id\":7,\"name\":\"n\",\"token\":\"t\","
              "\"deviceInfo\":\"d\"}}}";
        // A body whose text becomes visible as soon as it is parsed. It proves that a handler ran
        // where success would leave no trace, and that none ran where the row expects no message.
        const QByteArray failure = "{\"code\":5,\"des\":\"handled\"}";
        // The order is part of the check, because the recorded types are compared as a sequence:
        // hide the login window, show the main one, then announce the user.
        const QVector<int> login { WND_EVENT_TYPE_HIDE_LOGIN, WND_EVENT_TYPE_SHOW_MAIN,
            WND_EVENT_TYPE_USER_INFO };
        const QStringList none;
        const QStringList handled { "handled" };

        QTest::newRow("login") << path("/vqa/user/u_login") << loginOk << login << none;
        // Dispatch looks at the URL's path alone, so a query string does not change the handler.
        QTest::newRow("login, query ignored") << path("/vqa/user/u_login?x=1") << loginOk << login << none;
        // The path is decoded before it is compared: %5F is the underscore, so this is the same
        // endpoint as u_login.
        QTest::newRow("login, encoded path") << path("/vqa/user/u%5Flogin") << loginOk << login << none;
        QTest::newRow("qr status") << path("/vqa/user/s_getQRCodeStatusRequest") << loginOk << login << none;
        // Uses the failing body because a successful device report raises neither an event nor a
        // message, which would look the same as no dispatch at all.
        QTest::newRow("device info") << path("/vqa/saveEvidence/s_saveDeviceInfoRequest") << failure
                                     << QVector<int>() << handled;
        // An empty array is a valid answer: the list event is still raised, so a display can be
        // brought up to date when no records are left.
        QTest::newRow("record list") << path("/vqa/saveEvidence/s_getVideoFileListRequest")
                                     << QByteArray("{\"code\":0,\"data\":[]}")
                                     << QVector<int> { WND_EVENT_TYPE_FILE_LIST } << none;
        QTest::newRow("commit") << path("/vqa/saveEvidence/s_saveVideoRequest")
                                << QByteArray("{\"code\":0,\"data\":{}}")
                                << QVector<int> { WND_EVENT_TYPE_HIDE_COMMIT }
                                << QStringList { QString::fromUtf8("提交存证成功") };
        // This endpoint has another host and no /vqa prefix. The host plays no part in the choice
        // of handler, but the whole path does.
        QTest::newRow("web evidence")
            << QStringLiteral("http://qz.test.invalid/saveEvidence/s_sendWebQzRequest")
            << QByteArray("{\"code\":0,\"data\":{}}") << QVector<int> { WND_EVENT_TYPE_HIDE_COMMIT }
            << QStringList { QString::fromUtf8("远程网址截屏请求已提交成功") };
        QTest::newRow("file detail") << path("/vqa/saveEvidence/s_getVideoFileDetailRequest")
                                     << QByteArray("{\"code\":0,\"data\":[]}")
                                     << QVector<int> { WND_EVENT_TYPE_SHOW_FILE_LIST } << none;
        // The trailing /2 belongs to the path that is matched. The last row drops it and must find
        // no handler.
        QTest::newRow("qr token") << path("/vqa/user/s_getQRCodeTokenRequest/2")
                                  << QByteArray("{\"code\":0,\"data\":{\"token\":\"qr1\"}}")
                                  << QVector<int> { WND_EVENT_TYPE_QRCODE_TOKEN } << none;
        // Never parsed: neither a failure text nor an expiry event.
        QTest::newRow("download") << path("/vqa/downloadVideo?fileName=7_3_1") << failure << QVector<int>()
                                  << none;
        QTest::newRow("download 1034")
            << path("/vqa/downloadVideo") << QByteArray("{\"code\":1034}") << QVector<int>() << none;
        // Paths are matched whole and not by prefix: u_login2 begins with a known path and is
        // still ignored. The next row shows that letter case counts too.
        QTest::newRow("unknown path") << path("/vqa/user/u_login2") << failure << QVector<int>() << none;
        QTest::newRow("other case") << path("/VQA/user/u_login") << loginOk << QVector<int>() << none;
        QTest::newRow("qr token without /2")
            << path("/vqa/user/s_getQRCodeTokenRequest") << loginOk << QVector<int>() << none;
    }

    void dispatch()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, body);
        QFETCH(QVector<int>, events);
        QFETCH(QStringList, messages);
        QPointer<NetFakeReply> reply = new NetFakeReply(url, body);
        // A finished network request would arrive through this same slot, so the test covers both
        // the choice of handler and what that handler does.
        netMgr::instance()->finishedPostSlot(reply);
        QCOMPARE(this->events->types(), events);
        QCOMPARE(this->messages->texts(), messages);
        // Every reply is released, handled or not.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(reply.isNull());
    }

    // The two success messages differ in their parent: the commit notice has none, the web
    // evidence notice uses the session's dialog parent. Messages are kept in feeding order, so
    // index 0 is the commit.
    void messageParents()
    {
        feed(path("/vqa/saveEvidence/s_saveVideoRequest"), "{\"code\":0,\"data\":{}}");
        feed("http://qz.test.invalid/saveEvidence/s_sendWebQzRequest", "{\"code\":0,\"data\":{}}");
        QCOMPARE(messages->messages.size(), 2);
        QCOMPARE(messages->messages[0].parent, static_cast<QWidget *>(nullptr)); // commit: no parent
        QCOMPARE(messages->messages[1].parent, &dialogParent);
    }

    // By password or by the phone's QR confirmation: the same session, and
    // the manifest learns which.
    void loginStoresSession_data()
    {
        // Both endpoints get the same body, so the login method must be derived from the path and
        // not from the reply.
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("method");
        QTest::newRow("password") << "/vqa/user/u_login"
                                  << "password";
        QTest::newRow("QR code") << "/vqa/user/s_getQRCodeStatusRequest"
                                 << "qrcode";
    }

    void loginStoresSession()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, method);
        feed(path(endpoint.toLatin1().constData()),
            QByteArray("{\"code\":0,\"data\":{\"userInfo\":{\"id\":42,\"name\":\"演示\",\"token\":\"abc\","
                       "\"deviceInfo\":\"{\\\"ip\\\":\\\"9.9.9.9\\\"}\"}}}"));
        userMgr *s = userMgr::instance();
        QCOMPARE(s->userId, 42);
        QCOMPARE(s->userName, QString::fromUtf8("演示"));
        QCOMPARE(s->token, QStringLiteral("abc"));
        QCOMPARE(s->deviceInfo, QStringLiteral("{\"ip\":\"9.9.9.9\"}"));
        QCOMPARE(s->loginMethod, method);
        QCOMPARE(events->types(),
            (QVector<int> { WND_EVENT_TYPE_HIDE_LOGIN, WND_EVENT_TYPE_SHOW_MAIN, WND_EVENT_TYPE_USER_INFO }));
    }

    // Members of the wrong JSON type: the specified fallbacks, no crash.
    void loginOddData_data()
    {
        // "stored" tells whether the session is written and the user event raised. Where it is
        // false, the expected id 9 and name "before" are the values from resetSession().
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("userId");
        QTest::addColumn<QString>("userName");

        // Unlike the envelope's code, an id given as a string is not converted: "42" becomes 0.
        // The fractional id 4.5 and 1e12, which does not fit an int, fall back to 0 too.
        QTest::newRow("string id") << QByteArray(
            "{\"code\":0,\"data\":{\"userInfo\":{\"id\":\"42\",\"name\":\"n\"}}}")
                                   << true << 0 << QStringLiteral("n");
        QTest::newRow("fractional id")
            << QByteArray("{\"code\":0,\"data\":{\"userInfo\":{\"id\":4.5,\"name\":\"n\"}}}") << true << 0
            << QStringLiteral("n");
        QTest::newRow("huge id") << QByteArray(
            "{\"code\":0,\"data\":{\"userInfo\":{\"id\":1e12,\"name\":\"n\"}}}")
                                 << true << 0 << QStringLiteral("n");
        QTest::newRow("numeric name")
            << QByteArray("{\"code\":0,\"data\":{\"userInfo\":{\"id\":3,\"name\":5}}}") << true << 3
            << QStringLiteral("");
        // A "userInfo" of the wrong type still counts as present. It acts like an empty object, so
        // the old session is overwritten with id 0 and an empty name.
        QTest::newRow("userInfo a string")
            << QByteArray("{\"code\":0,\"data\":{\"userInfo\":\"x\"}}") << true << 0 << QString();
        QTest::newRow("no userInfo") << QByteArray("{\"code\":0,\"data\":{\"user\":{}}}") << false << 9
                                     << QStringLiteral("before");
        QTest::newRow("data an array")
            << QByteArray("{\"code\":0,\"data\":[1,2]}") << false << 9 << QStringLiteral("before");
        // An explicit null satisfies the parser's demand for "data", whereas a missing member does
        // not. The login therefore goes on, but there is no user to store.
        QTest::newRow("data null") << QByteArray("{\"code\":0,\"data\":null}") << false << 9
                                   << QStringLiteral("before");
    }

    void loginOddData()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, stored);
        QFETCH(int, userId);
        QFETCH(QString, userName);
        feed(path("/vqa/user/u_login"), body);
        // The windows switch on any reply the parser accepts. Only the third event depends on
        // "userInfo" being there.
        QVector<int> expected { WND_EVENT_TYPE_HIDE_LOGIN, WND_EVENT_TYPE_SHOW_MAIN };
        if (stored)
            expected << WND_EVENT_TYPE_USER_INFO;
        QCOMPARE(events->types(), expected);
        QCOMPARE(userMgr::instance()->userId, userId);
        QCOMPARE(userMgr::instance()->userName, userName);
        QVERIFY(messages->messages.isEmpty());
    }

    // Each row leaves the parser by a different failure: a server text, a body that is not JSON, a
    // missing "data" and the expiry event.
    void failedLoginLeavesSession_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("wrong password") << QByteArray("{\"code\":1001,\"des\":\"账号或密码错误\"}");
        QTest::newRow("server error page") << QByteArray("<html>oops</html>");
        QTest::newRow("no data") << QByteArray("{\"code\":0}");
        QTest::newRow("expired") << QByteArray("{\"code\":1034}");
    }

    void failedLoginLeavesSession()
    {
        QFETCH(QByteArray, body);
        feed(path("/vqa/user/u_login"), body);
        userMgr *s = userMgr::instance();
        QCOMPARE(s->userId, 9);
        QCOMPARE(s->userName, QStringLiteral("before"));
        QCOMPARE(s->token, QStringLiteral("tok-before"));
        QCOMPARE(s->deviceInfo, QStringLiteral("{\"ip\":\"1.2.3.4\"}"));
        // Checks for the absence of one event rather than an empty list, because the expired row
        // does raise its own event.
        QVERIFY(!events->types().contains(WND_EVENT_TYPE_HIDE_LOGIN));
    }

    // An empty "token" column means the event must still come, carrying an empty string. Numbers
    // are not converted to text, and a bare string in "data" is not taken for the token.
    void qrTokenOddData_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("token");
        QTest::newRow("token") << QByteArray("{\"code\":0,\"data\":{\"token\":\"abc123\"}}")
                               << QStringLiteral("abc123");
        QTest::newRow("no token") << QByteArray("{\"code\":0,\"data\":{}}") << QString();
        QTest::newRow("numeric token") << QByteArray("{\"code\":0,\"data\":{\"token\":12}}") << QString();
        QTest::newRow("data a string") << QByteArray("{\"code\":0,\"data\":\"abc\"}") << QString();
    }

    void qrTokenOddData()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, token);
        feed(path("/vqa/user/s_getQRCodeTokenRequest/2"), body);
        QCOMPARE(events->types(), QVector<int> { WND_EVENT_TYPE_QRCODE_TOKEN });
        // The count is checked before index 0 is read; a failed QCOMPARE returns from the test, so
        // the read cannot go past the arguments.
        QCOMPARE(events->events[0].args.Count(), 1);
        QCOMPARE(QString::fromStdString(events->events[0].args.GetStringValue(0)), token);
    }

    void recordListsOddData_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::newRow("list: data an object")
            << QStringLiteral("/vqa/saveEvidence/s_getVideoFileListRequest")
            << QByteArray("{\"code\":0,\"data\":{\"fileName\":\"a.flv\"}}") << 0;
        // Records are counted, not validated: wrong member types and an entry without any known
        // member both stay in the list, giving 2.
        QTest::newRow("list: numeric fileName")
            << QStringLiteral("/vqa/saveEvidence/s_getVideoFileListRequest")
            << QByteArray("{\"code\":0,\"data\":[{\"fileName\":12,\"optTime\":[],\"day\":null},{\"x\":1}]}")
            << 2;
        QTest::newRow("detail: data a string")
            << QStringLiteral("/vqa/saveEvidence/s_getVideoFileDetailRequest")
            << QByteArray("{\"code\":0,\"data\":\"a.flv\"}") << 0;
        QTest::newRow("detail: records")
            << QStringLiteral("/vqa/saveEvidence/s_getVideoFileDetailRequest")
            << QByteArray("{\"code\":0,\"data\":[{\"fileName\":\"a.flv\",\"fileSize\":1}]}") << 1;
    }

    void recordListsOddData()
    {
        QFETCH(QString, endpoint);
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        feed(QString::fromLatin1(kApi) + endpoint, body);
        // Tells the endpoints apart by their ending: the list request ends in "ListRequest", the
        // other in "DetailRequest".
        const bool isList = endpoint.endsWith("ListRequest");
        // Both operands are lvalues of one type, so this refers to the session's own list and
        // makes no copy.
        const QVariantList &list
            = isList ? userMgr::instance()->videoFileList : userMgr::instance()->videoFileDetails;
        QCOMPARE(list.size(), count);
        QCOMPARE(events->types(),
            QVector<int> { isList ? WND_EVENT_TYPE_FILE_LIST : WND_EVENT_TYPE_SHOW_FILE_LIST });
        // The other list is not touched.
        QCOMPARE(
            (isList ? userMgr::instance()->videoFileDetails : userMgr::instance()->videoFileList).size(), 1);
    }

    // A failed request must not empty what is already displayed: the old record stays, no list
    // event is raised, and the server's text is the sole result.
    void failedListKeepsList()
    {
        feed(path("/vqa/saveEvidence/s_getVideoFileListRequest"), "{\"code\":1005,\"des\":\"登录已失效\"}");
        QCOMPARE(userMgr::instance()->videoFileList.size(), 1);
        QVERIFY(events->events.isEmpty());
        QCOMPARE(messages->texts(), QStringList { QString::fromUtf8("登录已失效") });
    }

    void downloadProgressValues_data()
    {
        QTest::addColumn<QList<qint64>>("steps"); // received, total pairs
        QTest::addColumn<QVector<int>>("percents");
        QTest::newRow("two steps") << QList<qint64> { 400, 1000, 1000, 1000 } << QVector<int> { 40, 100 };
        // Integer division cuts the fraction off: 2 of 3 is 66, not 67.
        QTest::newRow("truncating") << QList<qint64> { 1, 3, 2, 3 } << QVector<int> { 33, 66 };
        // 3000000000 does not fit a signed 32-bit int, and multiplying by 100 makes it larger
        // still, so the percentage has to be worked out in 64 bits.
        QTest::newRow("beyond 2 GiB") << QList<qint64> { 3000000000LL, 6000000000LL } << QVector<int> { 50 };
        // Qt reports a total of -1 when the length is unknown, and 500 * 100 / -1 gives -50000. In
        // the next row the result is -4294967200; cut to 32 bits it would read as 96, a believable
        // percentage, so it must stop at INT_MIN.
        QTest::newRow("no length") << QList<qint64> { 500, -1 } << QVector<int> { -50000 };
        // Large downloads without a length stay negative, never wrap into 0..100.
        QTest::newRow("no length, large") << QList<qint64> { 42949672, -1 } << QVector<int> { INT_MIN };
    }

    void downloadProgressValues()
    {
        QFETCH(QList<qint64>, steps);
        QFETCH(QVector<int>, percents);
        // Takes the flat list two at a time. The i + 1 bound keeps a leftover odd value from being
        // read as half a pair.
        for (int i = 0; i + 1 < steps.size(); i += 2)
            netMgr::instance()->onDownloadProgress(steps[i], steps[i + 1]);
        QVector<int> got;
        for (const NetEvent &e : events->events) {
            QCOMPARE(e.type, WND_EVENT_TYPE_DOWNLOAD_PROGRESS);
            got << e.args.GetIntValue(0);
        }
        QCOMPARE(got, percents);
        QVERIFY(messages->messages.isEmpty());
    }

    // The size the file list shows, as the sizes of a whole file it allows.
    void listedDownloadSize_data()
    {
        // "whole" lists byte counts the range must contain and "notWhole" ones it must refuse. An
        // empty "whole" also means that the size must be reported as not known.
        QTest::addColumn<QVariant>("listed");
        QTest::addColumn<QList<qint64>>("whole");
        QTest::addColumn<QList<qint64>>("notWhole");
        using L = QList<qint64>;
        QTest::newRow("bytes") << QVariant("400 B") << L { 400 } << L { 0, 200, 399, 401 };
        QTest::newRow("bytes, no unit") << QVariant("400") << L { 400 } << L { 399, 401 };
        QTest::newRow("bytes as a number") << QVariant(400) << L { 400 } << L { 399, 401 };
        QTest::newRow("bytes as a JSON double") << QVariant(400.0) << L { 400 } << L { 399 };
        QTest::newRow("fraction of a byte") << QVariant(400.5) << L {} << L { 400, 401 };
        QTest::newRow("negative number") << QVariant(-1) << L {} << L { 0, 1 };
        // The allowance is half of the last digit shown. 957.95 * 1024 is 980940.8 and 958.05 *
        // 1024 is 981043.2, so 980941 and 981043 are the outermost whole byte counts that fit, and
        // 980940 is just outside.
        QTest::newRow("KB, one decimal")
            << QVariant("958.0 KB") << L { 980992, 980941, 981043 } << L { 490496, 980940, 981044 + 1000 };
        // A unit may mean powers of 1024 or of 1000: 1.25 * 1048576 is 1310720 and 1.25 * 1000000
        // is 1250000. The second is far outside the rounding of the first, so both readings have
        // to be tried.
        QTest::newRow("MB, two decimals, of 1000")
            << QVariant("1.25 MB") << L { 1310720, 1250000 } << L { 655360, 1240000, 1320000 };
        // Without decimals the rounding is half a unit, which makes the range wide, but 1 KB and 3
        // KB still have to fall outside it.
        QTest::newRow("lower case, no space") << QVariant("2kb") << L { 2048, 2000 } << L { 1024, 3072 };
        // The shift is done on a qint64 so that larger units would not overflow an int. The
        // refused value is half the size, as a download cut off midway would have.
        QTest::newRow("GB") << QVariant("1.0 GB") << L { qint64(1) << 30 } << L { qint64(1) << 29 };
        QTest::newRow("words") << QVariant("unknown") << L {} << L { 0, 400 };
        QTest::newRow("empty text") << QVariant(QString()) << L {} << L { 0 };
        QTest::newRow("not listed") << QVariant() << L {} << L { 0, 400 };
        // About 1.1e23 bytes, far above the qint64 maximum of about 9.2e18. Such a size has to
        // count as not known instead of overflowing into some range.
        QTest::newRow("huge") << QVariant("99999999999 TB") << L {} << L { 0 };
    }

    void listedDownloadSize()
    {
        QFETCH(QVariant, listed);
        QFETCH(QList<qint64>, whole);
        QFETCH(QList<qint64>, notWhole);
        const fileDownload::byteRange range = fileDownload::sizeFromList(listed);
        // An unknown range must also contain none of the refused sizes, so a caller cannot mistake
        // it for a match.
        QCOMPARE(range.known(), !whole.isEmpty());
        for (qint64 bytes : whole)
            QVERIFY2(range.contains(bytes), qPrintable(QString::number(bytes)));
        for (qint64 bytes : notWhole)
            QVERIFY2(!range.contains(bytes), qPrintable(QString::number(bytes)));
    }

    // Date and time parts are padded to two digits, with a hyphen between day and hour: 9:07:05
    // becomes 09:07:05. The number after _pc_ is written as it is, without padding and with its
    // sign.
    void webCaptureName()
    {
        QCOMPARE(netMgr::webCaptureName(QDateTime(QDate(2019, 3, 8), QTime(14, 5, 9)), 57),
            QStringLiteral("2019-03-08-14:05:09_pc_57"));
        QCOMPARE(netMgr::webCaptureName(QDateTime(QDate(2019, 3, 8), QTime(9, 7, 5)), 0),
            QStringLiteral("2019-03-08-09:07:05_pc_0"));
        QCOMPARE(netMgr::webCaptureName(QDateTime(QDate(2020, 12, 31), QTime(23, 59, 59)), -1),
            QStringLiteral("2020-12-31-23:59:59_pc_-1"));
    }

    // ---- against a live peer ----

    void connectionRefused()
    {
        // Asks the system for a free port, then lets the probe go out of scope, which closes it.
        // The port is then known to have had no other listener, so connecting to it should be
        // refused at once.
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        // The variable is set long after the client's init() has run, so these tests need the
        // client to look it up later than that, when a request is made.
        qputenv("PELMAR_API_BASE", QStringLiteral("http://127.0.0.1:%1").arg(port).toLatin1());
        netMgr::instance()->login("13800138000", "pw", 1, "123456");
        QTRY_COMPARE(messages->texts(), QStringList { QString::fromUtf8("服务器异常") });
        // A failed connection ends the wait just as a reply does; otherwise a time-out message
        // would follow the error message.
        QVERIFY(!netMgr::instance()->responseTimer->isActive());
        QCOMPARE(userMgr::instance()->userId, 9);
        QVERIFY(events->events.isEmpty());
    }

    // Each request has its own limit, from when it was sent to its own
    // reply: a reply to another request in between does not end it, and a
    // request left unanswered is reported once, whatever else came back.
    void eachRequestHasItsOwnLimit_data()
    {
        // The first two rows swap the sending order around one answered request. A single timer
        // restarted or stopped by any traffic would fail at least one of them.
        QTest::addColumn<bool>("unansweredFirst"); // sent before the answered one
        QTest::addColumn<int>("unanswered"); // requests that get no answer in time
        QTest::newRow("unanswered list, device report answered after it") << true << 1;
        QTest::newRow("device report answered, unanswered list after it") << false << 1;
        QTest::newRow("both unanswered: two boxes") << true << 2;
    }

    void eachRequestHasItsOwnLimit()
    {
        QFETCH(bool, unansweredFirst);
        QFETCH(int, unanswered);
        NetRawServer peer;
        qputenv("PELMAR_API_BASE", peer.base().toLatin1());
        responseTimeouts *limits = netMgr::instance()->responseTimer;
        // Pins the limit at 5 seconds, on which the longer waits of 9000 and 7000 ms in the
        // time-out tests are based.
        QCOMPARE(limits->interval(), 5000);

        // A device report and a record list request overlap.
        auto sendReport = [] { netMgr::instance()->saveDeviceInfo("9_3_1"); };
        // Neither lambda captures anything, so both convert to the same function pointer type,
        // which the ?: below needs. Adding a capture to either would stop this from compiling.
        auto sendList = [] { netMgr::instance()->getVideoFileList(); };
        (unansweredFirst ? sendList : sendReport)();
        QVERIFY(limits->isActive());
        // Waits for the first request to arrive before sending the second, so the two limits
        // really start in the order the row asks for.
        QTRY_COMPARE(peer.pending.size(), 1);
        (unansweredFirst ? sendReport : sendList)();
        QTRY_COMPARE(peer.pending.size(), 2);
        // Finds the report by its request text, since its position depends on the row. Both
        // indices are used again after the report is answered, so entries in "pending" must not
        // move.
        const int report = peer.pending[0].request.contains("s_saveDeviceInfoRequest") ? 0 : 1;
        const int list = 1 - report;

        QStringList expected;
        if (unanswered == 1) {
            // A reply that shows itself, so the test knows it came before
            // the list's limit passed.
            peer.answer(report, "{\"code\":5,\"des\":\"report handled\"}");
            QTRY_COMPARE(messages->texts(), QStringList { "report handled" });
            // This is the point of the separate limits: answering the report must not stop the
            // clock for the list.
            QVERIFY(limits->isActive()); // the list still waits
            expected << "report handled";
        }
        for (int i = 0; i < unanswered; ++i)
            expected << QString::fromUtf8("服务器响应超时");
        // The default patience of QTRY_COMPARE is 5 seconds, no longer than the limit itself, so
        // this wait needs its own, larger value.
        QTRY_COMPARE_WITH_TIMEOUT(messages->texts(), expected, 9000);
        // Where the report was answered, the first message is its own text and is skipped. The
        // rest are time-outs, which have no parent.
        for (const NetMessage &m : messages->messages.mid(unanswered == 1 ? 1 : 0))
            QCOMPARE(m.parent, static_cast<QWidget *>(nullptr));
        QVERIFY(!limits->isActive());
        QVERIFY(events->events.isEmpty());

        // The late replies are still handled, without another box.
        if (unanswered == 2)
            peer.answer(report, "{\"code\":0,\"data\":{}}");
        peer.answer(list, "{\"code\":0,\"data\":[]}");
        QTRY_COMPARE(events->types(), QVector<int> { WND_EVENT_TYPE_FILE_LIST });
        // Gives the event loop a moment in which a surplus message could still turn up before the
        // texts are compared again.
        QTest::qWait(200);
        QCOMPARE(messages->texts(), expected);
    }

    // A time-out that passes while the box of an earlier one is still open
    // is told by that box: requests polled every few seconds against a hung
    // service must not stack modal boxes. Once it is closed, the next
    // time-out has its own box again.
    void timeoutWhileItsBoxIsOpen()
    {
        // Lets the hook call back just once. Without the counter, a client that failed to merge
        // time-outs would recurse without end instead of failing the comparison.
        int nested = 0;
        // The hook stands in for an open modal box: until it returns, the box counts as shown. It
        // captures locals by reference, so it has to be replaced before this function ends.
        netMgr::setMessageHook([&](QWidget *parent, const QString &text) {
            messages->messages.append({ parent, text });
            if (nested++ == 0)
                netMgr::instance()->onTimeout(); // passes while this box is open
        });
        netMgr::instance()->onTimeout();
        QCOMPARE(messages->texts(), QStringList { QString::fromUtf8("服务器响应超时") });
        // The counter is already 1, so this time-out is not nested. It must give a second message,
        // which shows that the client noticed the first box closing.
        netMgr::instance()->onTimeout();
        messages->install();
        QCOMPARE(messages->texts(),
            QStringList({ QString::fromUtf8("服务器响应超时"), QString::fromUtf8("服务器响应超时") }));
    }

    // A time-out informs the user but does not cancel the request: the login answered afterwards
    // still stores the session and switches the windows.
    void timeoutThenLateReply()
    {
        NetRawServer peer;
        qputenv("PELMAR_API_BASE", peer.base().toLatin1());
        netMgr::instance()->login("13800138000", "pw", 1, "123456");
        QTRY_COMPARE(peer.pending.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(messages->messages.size(), 1, 7000);
        QCOMPARE(messages->messages[0].text, QString::fromUtf8("服务器响应超时"));
        QCOMPARE(messages->messages[0].parent, static_cast<QWidget *>(nullptr));
        QVERIFY(!netMgr::instance()->responseTimer->isActive());
        QTest::qWait(1200);
        QCOMPARE(messages->messages.size(), 1); // one time-out, not one per interval

        peer.answer(0, "{\"code\":0,\"data\":{\"userInfo\":{\"id\":77,\"name\":\"late\",\"token\":\"t\"}}}");
        // The id 77 differs from the reset value 9, so reaching it proves that the late reply was
        // processed.
        QTRY_COMPARE(userMgr::instance()->userId, 77);
        QCOMPARE(events->types(),
            (QVector<int> { WND_EVENT_TYPE_HIDE_LOGIN, WND_EVENT_TYPE_SHOW_MAIN, WND_EVENT_TYPE_USER_INFO }));
        QCOMPARE(messages->messages.size(), 1);
    }

    void hugeAndBrokenReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Built in memory and sent over a real socket, so the client has to collect many partial
        // reads before it can reject the text.
        QTest::newRow("30 MB of text")
            << QByteArray(30 * 1024 * 1024, 'x') << 200 << QString::fromUtf8("服务器异常");
        QTest::newRow("deep nesting") << QByteArray(5000, '[') << 200 << QString::fromUtf8("服务器异常");
        // An HTTP error status does not hide the envelope: the body is still parsed, and its own
        // text is preferred to the general server error.
        QTest::newRow("error status, envelope")
            << QByteArray("{\"code\":500,\"des\":\"内部错误\"}") << 500 << QString::fromUtf8("内部错误");
        // Builds one array with the comma placed before each record except the first, so no
        // trailing comma makes the JSON invalid. Names run from 9_3_0.flv to 9_3_199999.flv.
        QByteArray many = "{\"code\":0,\"data\":[";
        for (int i = 0; i < 200000; ++i)
            many += (i ? "," : "") + QByteArray("{\"fileName\":\"9_3_") + QByteArray::number(i) + ".flv\"}";
        many += "]}";
        QTest::newRow("200000 records") << many << 200 << QString();
    }

    void hugeAndBrokenReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        NetRawServer peer;
        qputenv("PELMAR_API_BASE", peer.base().toLatin1());
        netMgr::instance()->getVideoFileList();
        QTRY_COMPARE(peer.pending.size(), 1);
        peer.answer(0, body, status);
        // An empty message marks the row that must succeed. The size is read right after the event
        // is seen, so the list has to be stored before the event is raised.
        if (message.isEmpty()) {
            QTRY_COMPARE(events->types(), QVector<int> { WND_EVENT_TYPE_FILE_LIST });
            QCOMPARE(userMgr::instance()->videoFileList.size(), 200000);
        } else {
            QTRY_COMPARE(messages->texts(), QStringList { message });
            // The one record from resetSession() is still there: a body that fails must not
            // replace the list.
            QCOMPARE(userMgr::instance()->videoFileList.size(), 1);
        }
    }

    // Without a hook a message leaves as the signal, with the session's
    // dialog parent where the reply has one and none for the time-out; the
    // client opens no box of its own (the windows show it).
    void messagesLeaveAsSignal()
    {
        // A null hook selects the signal path, so from here until install() the recorder sees
        // nothing and the test collects messages itself.
        netMgr::setMessageHook(nullptr);
        QVector<QPair<QWidget *, QString>> seen;
        // The lambda runs inside the emit, on the same thread, so "seen" is filled when the calls
        // below return. The connection is kept because the lambda refers to locals and must be cut
        // before they go.
        const QMetaObject::Connection c
            = connect(netMgr::instance(), &netMgr::message, [&](QWidget *parent, const QString &text) {
                  seen.append({ parent, text });
                  QVERIFY(!QApplication::activeModalWidget());
              });

        netMgr::instance()->onTimeout();
        feed(path("/vqa/user/u_login"), "{\"code\":5,\"des\":\"出错\"}");
        disconnect(c);
        messages->install();

        // Exactly two, in calling order: the time-out without a parent, then the login failure
        // with the session's dialog parent.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].first, static_cast<QWidget *>(nullptr));
        QCOMPARE(seen[0].second, QString::fromUtf8("服务器响应超时"));
        QCOMPARE(seen[1].first, &dialogParent);
        QCOMPARE(seen[1].second, QString::fromUtf8("出错"));
    }
};

QTEST_MAIN(TestNetClient)
#include "test_net_client.moc"

// Manifests stamped by the stand-in's time-stamping authority over HTTP, as
// the client does at the end of a recording and at its start, and as
// pelmar-evidence --timestamp does by hand; OpenSSL's own tool accepts what
// is stored.

#include "core/evidenceManifest.h"
#include "core/timeStampToken.h"
#include "net/timeStamper.h"
#include "netTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The two literals are joined when compiling, so PELMAR_RUNTIME_DIR has to be defined as a quoted
// string.
const QString kTool = QStringLiteral(PELMAR_RUNTIME_DIR "/pelmar-evidence");

// A code of -1 stands for a program that did not start, took too long or crashed, so it matches
// neither the 0 nor the 1 the tests expect.
struct ranProgram
{
    int code = -1;
    QString out;
};

ranProgram runProgram(const QString &program, const QStringList &args,
    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ranProgram r;
    // False after 60 s and also when the program could not be started. The second wait collects
    // the killed process before p is destroyed.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Standard output comes first, then the error output. verifyChecksTheToken relies on this when
    // it looks for "OK " at the very start.
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return r;
}

// A loopback address where nothing listens.
QString closedUrl()
{
    QTcpServer server;
    // Without a port number the system picks a free one. Closing the server releases it, so a
    // connection there is refused at once instead of timing out.
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1/tsa").arg(port);
}

} // namespace

// The authority and its CA reach the client through two environment variables, which init() sets
// back before each test and data row because tests change them. Each test keeps its manifests in a
// folder of its own under `work`, since stampPending() goes through a whole folder and a stored
// token would otherwise carry over into the next test.
class TestTimeStamper : public QObject
{
    Q_OBJECT

private:
    NetStandin standin;
    QString work;
    QString tsaUrl;
    QString tsaCa;

    // A manifest as the pipeline writes it, asking `authority` for its token.
    QString writeManifest(const QString &folder, const QString &name)
    {
        QDir().mkpath(folder);
        evidenceManifest m;
        m.videoName = name;
        m.localCopyFile = name;
        m.target = QStringLiteral("https://example.com/");
        m.startUtc = QDateTime::currentDateTimeUtc();
        // Recording an authority is what makes a manifest without a token count as pending. The
        // address asked is still the one in PELMAR_TSA_URL: pendingUntilTheNextStart fails to
        // connect although the manifest names the working one.
        m.timestampAuthority = tsaUrl;
        const QString path = evidenceManifest::pathFor(folder + "/" + name);
        QString error;
        // Gives the manifest's path, or an empty string when writing fails. No local copy is
        // written, as the token is over the manifest and not over the recording.
        return m.writeFile(path, QStringList(), &error) ? path : QString();
    }

    // An empty local copy with its manifest, stamped when `stamped`.
    QString writeEvidence(const QString &folder, bool askToken, bool stamped)
    {
        // Unlike writeManifest, this gives the path of the copy and not of the manifest. An empty
        // string means that writing or stamping failed.
        QDir().mkpath(folder);
        const QString copy = folder + "/42_3_4000";
        QString error;
        if (!timeStamp::replaceFile(copy, QByteArray(), &error))
            return QString();
        evidenceManifest m;
        m.videoName = m.localCopyFile = QStringLiteral("42_3_4000");
        // The hash of no bytes at all, matching the empty copy; the tool's "OK " line depends on
        // the two agreeing.
        m.localCopySha256
            = QString::fromLatin1(QCryptographicHash::hash("", QCryptographicHash::Sha256).toHex());
        m.timestampAuthority = askToken ? tsaUrl : QString();
        if (!m.writeFile(evidenceManifest::pathFor(copy), QStringList(), &error))
            return QString();
        if (stamped) {
            timeStamper stamper;
            // The spy has to be connected before stamp() is called, or a result given at once
            // would be missed. Its arguments are the manifest's path, whether a token was stored,
            // and the reason if not.
            QSignalSpy done(&stamper, &timeStamper::finished);
            stamper.stamp(evidenceManifest::pathFor(copy));
            if (!waitFor(done, 1) || !done[0][1].toBool())
                return QString();
        }
        return copy;
    }

    // Waits for the result of each request of `spy` up to `count`.
    static bool waitFor(QSignalSpy &spy, int count)
    {
        // Counting before each wait covers signals that came before the call. 200 rounds of at
        // most 200 ms make 40 s at the longest, and a signal ends its round early.
        for (int i = 0; i < 200 && spy.count() < count; ++i)
            spy.wait(200);
        return spy.count() >= count;
    }

    // Exit code 0 means that `openssl ts` accepted the token.
    int openssl(const QStringList &args) { return runProgram("openssl", QStringList { "ts" } + args).code; }

private slots:
    void initTestCase()
    {
        work = qEnvironmentVariable("PELMAR_TEST_WORK", QDir::tempPath());
        QVERIFY(standin.start(work + "/standin"));
        tsaUrl = standin.env.value("PELMAR_TSA_URL");
        tsaCa = standin.env.value("PELMAR_TSA_CA_FILE");
        QVERIFY(!tsaUrl.isEmpty() && QFile::exists(tsaCa));
    }

    void cleanupTestCase() { standin.stop(); }

    void init()
    {
        qputenv("PELMAR_TSA_URL", tsaUrl.toUtf8());
        qputenv("PELMAR_TSA_CA_FILE", tsaCa.toUtf8());
    }

    void stampedAndOpenSslAgrees()
    {
        const QString manifest = writeManifest(work + "/stamped", "42_3_1000");
        QVERIFY(!manifest.isEmpty());
        const QString copy = timeStamp::localCopyOfManifest(manifest);
        timeStamper stamper;
        QSignalSpy done(&stamper, &timeStamper::finished);
        stamper.stamp(manifest);
        QVERIFY(waitFor(done, 1));
        QVERIFY2(done[0][1].toBool(), qPrintable(done[0][2].toString()));
        QCOMPARE(done[0][0].toString(), manifest);
        const timeStamp::tokenCheck check = timeStamp::checkCopy(copy, tsaCa);
        QVERIFY2(check.ok, qPrintable(check.problem));
        QVERIFY(check.authority.contains("Pelmar stand-in TSA"));
        const QString tsr = timeStamp::tokenPathFor(copy);
        // Checked against the manifest's bytes as they lie on disk, so the token must cover
        // exactly the stored file.
        QCOMPARE(openssl({ "-verify", "-in", tsr, "-data", manifest, "-CAfile", tsaCa }), 0);
        // Against the stored request, OpenSSL compares the nonce as well as the hash, so this
        // shows the request on disk is the one the token answers.
        QCOMPARE(openssl({ "-verify", "-in", tsr, "-queryfile", timeStamp::requestPathFor(copy), "-CAfile",
                     tsaCa }),
            0);

        // The manifest rewritten afterwards, however well: the token is not its.
        QFile f(manifest);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // One changed word in the target address is enough to give the manifest another hash.
        const QByteArray rewritten = f.readAll().replace("example.com", "example.org");
        f.close();
        QString error;
        QVERIFY(timeStamp::replaceFile(manifest, rewritten, &error));
        QVERIFY(timeStamp::checkCopy(copy, tsaCa).problem.contains("another SHA-256"));
        QVERIFY(openssl({ "-verify", "-in", tsr, "-data", manifest, "-CAfile", tsaCa }) != 0);
        // A token once stored is not replaced by asking again.
        stamper.stamp(manifest);
        // The spy still holds the first result, so the second makes the count 2 and sits at index
        // 1.
        QVERIFY(waitFor(done, 2));
        QVERIFY(!done[1][1].toBool());
    }

    void pendingUntilTheNextStart()
    {
        const QString folder = work + "/pending";
        const QString atStart = writeManifest(folder, "42_3_2000");
        const QString byHand = writeManifest(folder, "42_3_2001");
        QVERIFY(!atStart.isEmpty() && !byHand.isEmpty());
        QProcessEnvironment down = QProcessEnvironment::systemEnvironment();
        // The closed address goes into two places: `down` for the tool run as a child process, and
        // this process's own environment for timeStamper.
        down.insert("PELMAR_TSA_URL", closedUrl());
        qputenv("PELMAR_TSA_URL", down.value("PELMAR_TSA_URL").toUtf8());
        {
            // The block ends this stamper's life before the next attempt, as quitting the client
            // would.
            timeStamper stamper;
            QSignalSpy done(&stamper, &timeStamper::finished);
            // The call returns the manifests it has taken on, in the order of their names; the
            // results arrive later through the signal, and the loop below does not depend on their
            // order.
            QCOMPARE(stamper.stampPending(folder), (QStringList { atStart, byHand }));
            QVERIFY(waitFor(done, 2));
            for (const QList<QVariant> &result : done) {
                QVERIFY(!result[1].toBool());
                QVERIFY2(
                    result[2].toString().contains("cannot be reached"), qPrintable(result[2].toString()));
            }
        }
        // A failed attempt must leave the state at pending, or the next start would not try again.
        for (const QString &m : { atStart, byHand })
            QCOMPARE(timeStamp::stateOf(timeStamp::localCopyOfManifest(m)), timeStamp::state::pending);
        const ranProgram refused = runProgram(kTool, { "--timestamp", byHand }, down);
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.out.contains("timestamp pending"), qPrintable(refused.out));

        // The authority is back: the next start stamps what is pending, the
        // tool does the same by hand.
        qputenv("PELMAR_TSA_URL", tsaUrl.toUtf8());
        // Here the tool is given the local copy, above it was given the manifest; it takes either.
        const ranProgram stamped
            = runProgram(kTool, { "--timestamp", timeStamp::localCopyOfManifest(byHand) });
        QVERIFY2(stamped.code == 0 && stamped.out.contains("stamped at"), qPrintable(stamped.out));
        timeStamper stamper;
        QSignalSpy done(&stamper, &timeStamper::finished);
        // byHand has its token by now, so just the other one is left to ask for.
        QCOMPARE(stamper.stampPending(folder), QStringList { atStart });
        QVERIFY(waitFor(done, 1));
        QVERIFY2(done[0][1].toBool(), qPrintable(done[0][2].toString()));
        for (const QString &m : { atStart, byHand }) {
            const timeStamp::tokenCheck check
                = timeStamp::checkCopy(timeStamp::localCopyOfManifest(m), tsaCa);
            QVERIFY2(check.ok, qPrintable(check.problem));
        }
        QVERIFY(stamper.stampPending(folder).isEmpty());
        // For the tool a token already present is a success with code 0, while
        // timeStamper::stamp() reports it as not done, as the test above shows.
        const ranProgram again = runProgram(kTool, { "--timestamp", byHand });
        QVERIFY2(again.code == 0 && again.out.contains("already stamped"), qPrintable(again.out));
    }

    // `change` selects what is done to the evidence before the tool runs. A missing token fails
    // with code 1 unless --allow-untimestamped is given; the last two rows differ in nothing else.
    void verifyChecksTheToken_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says"); // a line of the output
        QTest::newRow("stamped") << "" << 0 << "timestamp OK: ";
        QTest::newRow("copy and every hash rewritten")
            << "rewrite" << 1 << "timestamp does not hold: the token is over another SHA-256";
        QTest::newRow("authority not trusted")
            << "untrusted" << 1 << "timestamp does not hold: the token's signature";
        QTest::newRow("request of another nonce")
            << "other request" << 1 << "timestamp does not hold: the token's nonce";
        QTest::newRow("pending") << "pending" << 1 << "no timestamp: pending";
        QTest::newRow("none asked") << "none" << 1 << "no timestamp";
        QTest::newRow("none asked, allowed") << "none allowed" << 0 << "no timestamp";
    }

    void verifyChecksTheToken()
    {
        QFETCH(QString, change);
        QFETCH(int, code);
        QFETCH(QString, says);
        const bool askToken = !change.startsWith("none");
        // "none" and "none allowed" ask for no token, "pending" asks but is not stamped, and the
        // other rows start from properly stamped evidence. The row's name is part of the folder,
        // so no row finds another's token.
        const QString copy = writeEvidence(
            work + "/verify/" + QTest::currentDataTag(), askToken, askToken && change != "pending");
        QVERIFY(!copy.isEmpty());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QString error;
        if (change == "rewrite") {
            // The copy changed and the manifest made to fit it, hashes and all.
            QVERIFY(timeStamp::replaceFile(copy, "x", &error));
            QFile f(copy + ".json");
            QVERIFY(f.open(QIODevice::ReadOnly));
            QJsonObject m = QJsonDocument::fromJson(f.readAll()).object();
            QJsonObject local = m.value("localCopy").toObject();
            local.insert("bytes", 1);
            // Copy, size and hash now agree, 1 byte and the hash of "x", so the tool still reports
            // the copy as OK. Only the token, made over the earlier manifest, gives the change
            // away.
            local.insert("sha256",
                QString::fromLatin1(QCryptographicHash::hash("x", QCryptographicHash::Sha256).toHex()));
            m.insert("localCopy", local);
            QVERIFY(timeStamp::replaceFile(copy + ".json", QJsonDocument(m).toJson(), &error));
        } else if (change == "untrusted") {
            // Changed for the tool alone and after stamping, so the stored token is a good one and
            // just the check lacks the CA.
            env.insert("PELMAR_TSA_CA_FILE", "");
        } else if (change == "other request") {
            // The new request has the digest of the same manifest, so the hash still matches and
            // the nonce is the one difference.
            const QByteArray digest = timeStamp::manifestDigest(copy + ".json", &error);
            QVERIFY(timeStamp::replaceFile(
                timeStamp::requestPathFor(copy), timeStamp::makeRequest(digest, &error), &error));
        }
        QStringList args { "--verify", copy };
        if (change == "none allowed")
            args.insert(1, "--allow-untimestamped");
        const ranProgram r = runProgram(kTool, args, env);
        QVERIFY2(r.code == code, qPrintable(r.out));
        QVERIFY2(r.out.startsWith("OK "), qPrintable(r.out)); // the copy itself fits its manifest
        // The leading line break makes the text match at the start of a line, after the "OK "
        // line.
        QVERIFY2(r.out.contains("\n" + says), qPrintable(r.out));
    }

    // The first row gets a token it cannot verify, the second an answer from a page that is no
    // authority; each has to be refused for its own reason.
    void tokensNotKept_data()
    {
        QTest::addColumn<QString>("path"); // on the stand-in's web server
        QTest::addColumn<bool>("trustCa"); // PELMAR_TSA_CA_FILE names the stand-in's CA
        QTest::addColumn<QString>("because"); // a part of the reason
        QTest::newRow("authority not trusted") << "/tsa" << false << "does not verify";
        QTest::newRow("not an authority") << "/download.html" << true << "answered HTTP";
    }

    void tokensNotKept()
    {
        QFETCH(QString, path);
        QFETCH(bool, trustCa);
        QFETCH(QString, because);
        const QString manifest = writeManifest(work + "/refused/" + QTest::currentDataTag(), "42_3_3000");
        qputenv("PELMAR_TSA_URL", (standin.web() + path).toUtf8());
        qputenv("PELMAR_TSA_CA_FILE", trustCa ? tsaCa.toUtf8() : QByteArray());
        timeStamper stamper;
        QSignalSpy done(&stamper, &timeStamper::finished);
        stamper.stamp(manifest);
        QVERIFY(waitFor(done, 1));
        QVERIFY(!done[0][1].toBool());
        QVERIFY2(done[0][2].toString().contains(because), qPrintable(done[0][2].toString()));
        // Still pending means that no refused answer was stored as a token, so a later start can
        // ask again.
        QCOMPARE(timeStamp::stateOf(timeStamp::localCopyOfManifest(manifest)), timeStamp::state::pending);
    }
};

QTEST_MAIN(TestTimeStamper)
#include "test_time_stamper.moc"

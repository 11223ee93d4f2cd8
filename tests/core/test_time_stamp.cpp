// Time-stamp tokens checked the way the client and pelmar-evidence check
// them: replies of a real RFC 3161 authority (the stand-in's, run here
// without its HTTP server), one trusted and one from a CA the client does not
// know, and replies that must not be taken for a token of the manifest.

#include "core/timeStampToken.h"
#include "timeStampAuthority.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// A CA and a time-stamping certificate it issued, made with openssl as
// scripts/standin.sh makes the stand-in's.
bool makeAuthority(const QString &dir, const QString &name)
{
    // False as well when openssl can't be started or takes longer than 60 seconds.
    auto run = [](const QStringList &args) {
        QProcess p;
        p.start("openssl", args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    QFile ext(dir + "/tsa.ext");
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    // RFC 3161 wants timeStamping as the certificate's only extended key usage, marked critical.
    // The file must be closed before openssl reads it in the third step.
    ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
              "extendedKeyUsage=critical,timeStamping\n");
    ext.close();
    const QString ec = "ec_paramgen_curve:prime256v1";
    // The order matters, and && stops at the first failure: the CA signs itself, then the
    // authority's key and request are made, then the CA issues the certificate from that request.
    // The names end up in the certificates, so "trusted" gives the authority "trusted TSA", which
    // checkReply() looks for.
    return run({ "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", dir + "/ca.key",
               "-out", dir + "/ca.pem", "-days", "30", "-subj", "/CN=" + name + " CA", "-addext",
               "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign" })
        && run({ "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", dir + "/tsa.key", "-out",
            dir + "/tsa.csr", "-subj", "/CN=" + name + " TSA" })
        && run({ "x509", "-req", "-in", dir + "/tsa.csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
            "-CAcreateserial", "-out", dir + "/tsa.pem", "-days", "30", "-extfile", dir + "/tsa.ext" });
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

class TestTimeStamp : public QObject
{
    Q_OBJECT

private:
    // Declared before the authorities, so it is destroyed after them and their key and certificate
    // files outlast them.
    QTemporaryDir work;
    std::unique_ptr<TimeStampAuthority> trusted;
    std::unique_ptr<TimeStampAuthority> unknown;
    QString trustedCa;

private slots:
    // Runs once before all tests, since making keys with openssl is slow work. Both authorities
    // are built the same way; what sets them apart is that only the CA of the first is ever given
    // to the checks.
    void initTestCase()
    {
        QVERIFY(work.isValid());
        for (const char *name : { "trusted", "unknown" }) {
            QVERIFY(QDir(work.path()).mkpath(name));
            QVERIFY2(makeAuthority(work.filePath(name), name), name);
        }
        trustedCa = work.filePath("trusted/ca.pem");
        trusted.reset(new TimeStampAuthority(work.filePath("trusted/tsa.pem").toStdString(),
            work.filePath("trusted/tsa.key").toStdString(), trustedCa.toStdString()));
        unknown.reset(new TimeStampAuthority(work.filePath("unknown/tsa.pem").toStdString(),
            work.filePath("unknown/tsa.key").toStdString(), work.filePath("unknown/ca.pem").toStdString()));
        QVERIFY2(trusted->valid(), trusted->error().c_str());
        QVERIFY2(unknown->valid(), unknown->error().c_str());
    }

    // The nonce ties a reply to one request. Two requests over the same digest must therefore
    // differ, or an old reply could pass for the answer to a new request.
    void requestsDifferInTheirNonce()
    {
        QString error;
        const QByteArray digest = sha256("manifest");
        const QByteArray a = timeStamp::makeRequest(digest, &error);
        const QByteArray b = timeStamp::makeRequest(digest, &error);
        QVERIFY2(!a.isEmpty(), qPrintable(error));
        QVERIFY(a != b);
        // Only a SHA-256 can be stamped.
        QVERIFY(timeStamp::makeRequest(digest.left(20), &error).isEmpty());
    }

    // The first column names the one thing checkReply() spoils; the second is a part of the
    // message expected for it.
    void checkReply_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem"); // a part of the reason; empty: the token holds
        QTest::newRow("granted and trusted") << "good" << QString();
        QTest::newRow("over another hash") << "other hash"
                                           << "another SHA-256";
        QTest::newRow("answer to another request") << "other request"
                                                   << "nonce";
        QTest::newRow("authority of an unknown CA") << "unknown"
                                                    << "does not verify";
        QTest::newRow("no CA file") << "no CA file"
                                    << "does not verify";
        QTest::newRow("signature changed") << "flipped"
                                           << "does not verify";
        QTest::newRow("request refused") << "rejected"
                                         << "rejected";
        QTest::newRow("not a reply") << "garbage"
                                     << "not a time-stamp reply";
    }

    void checkReply()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QString error;
        const QByteArray digest = sha256("the manifest's bytes");
        const QByteArray request = timeStamp::makeRequest(digest, &error);
        QVERIFY2(!request.isEmpty(), qPrintable(error));
        // A token's time may have no fraction of a second and so lie just before the moment of
        // asking. The two seconds here and in the check below leave room for that.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
        // For "rejected" the authority gets "x", which is no request. It must still answer, with a
        // reply that says so, hence the check that the reply is not empty.
        QByteArray reply
            = QByteArray::fromStdString((kind == "unknown" ? unknown : trusted)
                                            ->respond((kind == "rejected" ? "x" : request).toStdString()));
        QVERIFY(!reply.isEmpty());
        // The reply is made for the true request and digest. Changing only what it is checked
        // against tests the nonce and the hash separately: "other request" keeps the digest and
        // gets a new nonce, "other hash" keeps the request. "garbage" is 300 times 0x30, the DER
        // tag of a sequence, so it begins like a reply but can't be read as one.
        QByteArray checkedRequest = request;
        QByteArray checkedDigest = digest;
        QString ca = trustedCa;
        if (kind == "other hash")
            checkedDigest = sha256("the manifest's bytes, rewritten");
        else if (kind == "other request")
            checkedRequest = timeStamp::makeRequest(digest, &error);
        else if (kind == "no CA file")
            ca.clear();
        else if (kind == "flipped")
            reply[reply.size() - 5] = char(reply[reply.size() - 5] ^ 0x01); // inside the signature
        else if (kind == "garbage")
            reply = QByteArray(300, '\x30');
        // A missing CA file must make the check fail, not skip the question of trust.
        const timeStamp::tokenCheck check = timeStamp::checkReply(reply, checkedRequest, checkedDigest, ca);
        if (problem.isEmpty()) {
            QVERIFY2(check.ok, qPrintable(check.problem));
            // The time is compared only when the token holds; a failed check is judged by its
            // message alone.
            QVERIFY(check.timeUtc >= before && check.timeUtc <= QDateTime::currentDateTimeUtc().addSecs(2));
            QVERIFY2(check.authority.contains("trusted TSA"), qPrintable(check.authority));
            QVERIFY(!check.serial.isEmpty());
        } else {
            QVERIFY(!check.ok);
            QVERIFY2(check.problem.contains(problem), qPrintable(check.problem));
        }
    }

    // Walks one manifest through none, pending and present. Only files beside the copy's path are
    // written; the copy itself is never made, so neither the state nor the token check may depend
    // on it.
    void copyStates()
    {
        // A manifest that asked for a token is pending until the token is
        // there; the token then holds for those bytes only.
        const QString copy = work.filePath("42_3_1000");
        // The "timestamp" entry is what turns the state from none to pending; no request file
        // exists yet at that point.
        const QByteArray asked = "{\"format\": \"pelmar-evidence-manifest\", \"timestamp\": "
                                 "{\"authority\": \"http://tsa.example/tsa\"}}";
        QString error;
        QVERIFY2(timeStamp::replaceFile(copy + ".json", "{\"format\": \"pelmar-evidence-manifest\"}", &error),
            qPrintable(error));
        QCOMPARE(timeStamp::stateOf(copy), timeStamp::state::none);
        QVERIFY(timeStamp::replaceFile(copy + ".json", asked, &error));
        QCOMPARE(timeStamp::stateOf(copy), timeStamp::state::pending);

        // The digest is taken over the very bytes written to the manifest. Any other spelling of
        // the same JSON would have another hash, and the token would not hold.
        const QByteArray request = timeStamp::makeRequest(sha256(asked), &error);
        QVERIFY(timeStamp::replaceFile(timeStamp::requestPathFor(copy), request, &error));
        QVERIFY(timeStamp::replaceFile(timeStamp::tokenPathFor(copy),
            QByteArray::fromStdString(trusted->respond(request.toStdString())), &error));
        QCOMPARE(timeStamp::stateOf(copy), timeStamp::state::present);
        const timeStamp::tokenCheck check = timeStamp::checkCopy(copy, trustedCa);
        QVERIFY2(check.ok, qPrintable(check.problem));

        // One letter less in the manifest, while request and token stay as they were. The token is
        // still genuine, so the message must name the hash and not the signature.
        QVERIFY(timeStamp::replaceFile(
            copy + ".json", QByteArray(asked).replace("tsa.example", "tsa.exampl"), &error));
        QVERIFY(timeStamp::checkCopy(copy, trustedCa).problem.contains("another SHA-256"));
    }
};

// No widgets are involved, so the tests run without a display.
QTEST_GUILESS_MAIN(TestTimeStamp)
#include "test_time_stamp.moc"

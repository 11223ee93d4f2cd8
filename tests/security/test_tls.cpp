// TLS peer verification cannot be switched off: whatever the settings say,
// a client that does not trust the service's certificate refuses to talk to
// it and shows its server-error message, and nothing in the source turns
// verification off. The trusted case is the control.
#include "securityStandin.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

class TestTls : public QObject
{
    Q_OBJECT
private:
    SecuritySecrets secrets;
    SecurityStandin standin;
    QString work;

    // Runs a login with the settings changed as given; returns the helper's
    // exit code and its output.
    int login(const QMap<QString, QString> &changes, QByteArray &output)
    {
        QProcessEnvironment env = standin.clientEnvironment();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            env.insert(it.key(), it.value());
        QProcess client;
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral(PELMAR_BINARY_DIR "/tests/login_flow_helper"),
            { secrets.phone, secrets.password, "1", secrets.code });
        if (!client.waitForFinished(60000))
            return -1;
        output = client.readAll();
        return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -2;
    }

private slots:
    void initTestCase()
    {
        work = qEnvironmentVariable("PELMAR_TEST_WORK");
        QVERIFY(standin.start(work + "/standin", secrets));
        // A CA of nobody's, well formed, that did not sign the service.
        QCOMPARE(QProcess::execute("openssl",
                     { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=Other CA",
                         "-keyout", work + "/other.key", "-out", work + "/other.pem" }),
            0);
        QFile junk(work + "/junk.pem");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n");
    }

    void untrustedPeerRefused_data()
    {
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("extraSettings");
        QTest::newRow("no extra CA") << QString() << false;
        QTest::newRow("CA file that holds no certificate") << "/dev/null" << false;
        QTest::newRow("CA file with a broken certificate") << "junk.pem" << false;
        QTest::newRow("CA file that does not exist") << "missing.pem" << false;
        QTest::newRow("another CA") << "other.pem" << false;
        QTest::newRow("settings that sound like switches") << "other.pem" << true;
    }
    void untrustedPeerRefused()
    {
        QFETCH(QString, caFile);
        QFETCH(bool, extraSettings);
        QMap<QString, QString> changes;
        changes["PELMAR_CA_FILE"] = caFile.isEmpty() || caFile.startsWith('/') ? caFile : work + "/" + caFile;
        if (extraSettings) {
            for (const char *name : { "PELMAR_TLS_VERIFY", "PELMAR_SSL_VERIFY", "PELMAR_VERIFY_PEER",
                     "PELMAR_INSECURE", "PELMAR_IGNORE_SSL_ERRORS", "QT_SSL_IGNORE_ERRORS" })
                changes[name] = name == QStringLiteral("PELMAR_INSECURE") ? "1" : "0";
        }
        QByteArray output;
        QCOMPARE(login(changes, output), 3);
        QVERIFY2(output.contains("message: 服务器异常"), output.constData());
    }

    // The control: the service's own CA is trusted, and the same login works.
    void trustedPeerAccepted()
    {
        QByteArray output;
        QCOMPARE(login({}, output), 0);
    }

    // Nothing in the client turns verification off or ignores TLS errors.
    void noSwitchInTheSource()
    {
        static const QRegularExpression off(
            QStringLiteral("VerifyNone|QueryPeer|ignoreSslErrors|SSL_VERIFY_NONE|CURLOPT_SSL_VERIFY|"
                           "tls_verify\\s*=\\s*0|setPeerVerifyDepth\\s*\\(\\s*0"));
        QStringList hits;
        QDirIterator it(QStringLiteral(PELMAR_SOURCE_DIR "/src"), { "*.cpp", "*.h" }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            int line = 0;
            for (const QByteArray &text : f.readAll().split('\n')) {
                ++line;
                if (off.match(QString::fromUtf8(text)).hasMatch())
                    hits << QStringLiteral("%1:%2").arg(it.filePath()).arg(line);
            }
        }
        QVERIFY2(hits.isEmpty(), qPrintable(hits.join(", ")));
    }
};

QTEST_GUILESS_MAIN(TestTls)
#include "test_tls.moc"

// No secret of the user or of the build reaches the log file, the trace
// lines or a crash dump: a client process signs in with a password and a
// verification code, receives a token, drives the requests that carry the
// session, and then crashes; the test searches everything it left behind.
#include "core/utils.h"
#include "securityStandin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

class TestSecrets : public QObject
{
    Q_OBJECT
private slots:
    void nothingSecretInLogTracesOrDump()
    {
        const QString work = qEnvironmentVariable("PELMAR_TEST_WORK");
        SecuritySecrets secrets;
        SecurityStandin standin;
        QVERIFY(standin.start(work + "/standin", secrets));

        QProcess client;
        client.setProcessEnvironment(standin.clientEnvironment());
        client.setProcessChannelMode(QProcess::MergedChannels);
        const QString tokenFile = work + "/token";
        QStringList args { secrets.phone, secrets.password, "1", secrets.code, "--token-file", tokenFile,
            "--crash" };
#ifdef PELMAR_HELPER_PUSH
        args << "--push";
#endif
        client.start(QStringLiteral(PELMAR_BINARY_DIR "/tests/login_flow_helper"), args);
        QVERIFY(client.waitForFinished(90000));
        const QByteArray traces = client.readAll();
        // It got all the way to its crash, signed in.
        QVERIFY2(client.exitStatus() == QProcess::CrashExit, traces.constData());
        QFile tokenIn(tokenFile);
        QVERIFY(tokenIn.open(QIODevice::ReadOnly));
        const QByteArray token = tokenIn.readAll();
        QVERIFY(token.size() >= 16);

        const QString appDir = QDir::homePath() + "/Documents/pelmar";
        QFile logFile(appDir + "/log.txt");
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QByteArray log = logFile.readAll();
        QVERIFY(log.contains("qxdbg security flow end"));
#ifdef PELMAR_HELPER_PUSH
        // The push reached the live server, and the one to the absent server
        // printed its URL.
        QVERIFY(QFileInfo(standin.dir + "/records/77_3_1552024000.flv").size() > 0);
        QVERIFY(traces.contains("Could not open output URL"));
#endif
        const QStringList dumps = QDir(appDir).entryList({ "Dump-*.dmp" }, QDir::Files);
        QCOMPARE(dumps.size(), 1);
        QFile dumpFile(appDir + "/" + dumps.first());
        QVERIFY(dumpFile.open(QIODevice::ReadOnly));
        const QByteArray dump = dumpFile.readAll();
        QVERIFY(!dump.isEmpty());

        const std::string sealed = desEncrypt(secrets.password.toStdString(), kTextCipherKey);
        const QByteArray cipherText = QByteArray::fromStdString(
            base64Encode(reinterpret_cast<const unsigned char *>(sealed.data()), sealed.size()));
        const QList<QPair<QString, QByteArray>> needles {
            { "password", secrets.password.toUtf8() },
            { "password cipher text", cipherText },
            { "verification code", secrets.code.toUtf8() },
            { "token", token },
            { "stream key", secrets.streamKey.toUtf8() },
        };
        QList<QPair<QString, QByteArray>> haystacks {
            { "log file", log },
            { "traces", traces },
            { "crash dump", dump },
        };
#ifdef PELMAR_HELPER_PUSH
        // The manifests the pushes left beside their local copies.
        const QDir videoDir(appDir + "/video");
        const QStringList manifests = videoDir.entryList({ "*.json" }, QDir::Files);
        QVERIFY2(!manifests.isEmpty(), qPrintable(videoDir.entryList().join(", ")));
        for (const QString &name : manifests) {
            QFile manifest(videoDir.filePath(name));
            QVERIFY(manifest.open(QIODevice::ReadOnly));
            haystacks.append({ "manifest " + name, manifest.readAll() });
        }
#endif
        QStringList found;
        for (const auto &hay : haystacks) {
            for (const auto &needle : needles) {
                if (hay.second.contains(needle.second))
                    found << needle.first + " in the " + hay.first;
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join("; ")));
    }
};

QTEST_GUILESS_MAIN(TestSecrets)
#include "test_secrets.moc"

#pragma once
// The stand-in service for the security tests, started through
// scripts/standin.sh with an account, a verification code and a stream key
// of the test's own, so that each secret is a distinctive text to search
// for. Stopped by the destructor, also when a test fails.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

struct SecuritySecrets
{
    QString phone = QStringLiteral("13700137000");
    QString password = QStringLiteral("Zq7-secret-8841");
    QString code = QStringLiteral("58203917");
    QString streamKey = QStringLiteral("sk-4417-quartz");
};

class SecurityStandin
{
public:
    ~SecurityStandin() { stop(); }

    bool start(const QString &runDir, const SecuritySecrets &s)
    {
        dir = runDir;
        QDir().mkpath(dir);
        QFile accounts(dir + "/accounts.json");
        if (!accounts.open(QIODevice::WriteOnly))
            return false;
        accounts.write(
            QStringLiteral("[{\"id\":77,\"phone\":\"%1\",\"password\":\"%2\",\"name\":\"t\",\"type\":1}]")
                .arg(s.phone, s.password)
                .toUtf8());
        accounts.close();
        QProcess script;
        script.start(QStringLiteral(PELMAR_SOURCE_DIR "/scripts/standin.sh"),
            { "start", "--run-dir", dir, "--bin", QStringLiteral(PELMAR_RUNTIME_DIR "/pelmar-standin"),
                "--code", s.code, "--stream-key", s.streamKey, "--accounts", accounts.fileName() });
        if (!script.waitForFinished(60000) || script.exitCode() != 0) {
            qWarning("standin.sh start failed: %s", script.readAllStandardError().constData());
            return false;
        }
        running = true;
        for (const QByteArray &line : script.readAllStandardOutput().split('\n')) {
            if (!line.startsWith("export "))
                continue;
            const int eq = line.indexOf('=');
            QString value = QString::fromUtf8(line.mid(eq + 1));
            if (value.startsWith('\'') && value.endsWith('\''))
                value = value.mid(1, value.size() - 2);
            env.insert(QString::fromLatin1(line.mid(7, eq - 7)), value);
        }
        return env.contains("PELMAR_API_BASE") && env.contains("PELMAR_CA_FILE");
    }

    void stop()
    {
        if (!running)
            return;
        running = false;
        QProcess::execute(
            QStringLiteral(PELMAR_SOURCE_DIR "/scripts/standin.sh"), { "stop", "--run-dir", dir });
    }

    // The client's settings for this service, on top of the test's own
    // environment.
    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (auto it = env.begin(); it != env.end(); ++it)
            e.insert(it.key(), it.value());
        return e;
    }

    QMap<QString, QString> env;
    QString dir;

private:
    bool running = false;
};

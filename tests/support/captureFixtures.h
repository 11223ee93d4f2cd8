#pragma once

// Helpers of the capture and streaming tests: ffprobe queries, a private
// X server that a test may kill, free loopback ports.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QThread>

namespace capturetest {

// ffprobe's JSON for one file (streams, and frames or packets when asked).
inline QJsonObject probe(const QString &path, const QStringList &extra = QStringList())
{
    QProcess p;
    QStringList args = { "-v", "error", "-print_format", "json", "-show_streams" };
    args += extra;
    args << path;
    p.start("ffprobe", args);
    if (!p.waitForFinished(60000))
        return QJsonObject();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

inline QJsonObject firstVideoStream(const QJsonObject &probeResult)
{
    for (const auto &s : probeResult.value("streams").toArray())
        if (s.toObject().value("codec_type").toString() == "video")
            return s.toObject();
    return QJsonObject();
}

inline quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// An X server of the test's own (1920x1080x24 unless told otherwise), so
// that the test can take it away. Sets DISPLAY while it lives.
class PrivateXServer
{
public:
    explicit PrivateXServer(const QString &geometry = "1920x1080x24")
    {
        m_oldDisplay = qgetenv("DISPLAY");
        // Xvfb picks a free display number and writes it to descriptor 1.
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.setStandardErrorFile(QProcess::nullDevice());
        m_proc.start("Xvfb",
            { "-displayfd", "1", "-screen", "0", geometry, "-nolisten", "tcp", "-noreset", "-auth", "/dev/null" });
        QByteArray number;
        for (int i = 0; i < 100 && !number.contains('\n'); ++i) {
            if (!m_proc.waitForReadyRead(100) && m_proc.state() == QProcess::NotRunning)
                break;
            number += m_proc.readAllStandardOutput();
        }
        number = number.trimmed();
        if (!number.isEmpty()) {
            m_display = ":" + QString::fromLatin1(number);
            qputenv("DISPLAY", m_display.toLatin1());
        }
    }
    ~PrivateXServer() { stop(); }

    bool running() const { return m_proc.state() == QProcess::Running && !m_display.isEmpty(); }
    QString display() const { return m_display; }
    void stop()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
        if (m_oldDisplay.isNull())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", m_oldDisplay);
    }

private:
    QProcess m_proc;
    QString m_display;
    QByteArray m_oldDisplay;
};

} // namespace capturetest

/*
 * Runs a private RTMP server as a child process. The constructor picks the ports, creates the
 * folders and writes nginx.conf; start() then launches nginx on that file and returns true once
 * the RTMP port accepts a connection. Tests push to url() and read the file named by recording().
 * stop() or kill() ends the process, and the destructor calls stop() before the temporary folder
 * is removed.
 */
#pragma once

// A live server of the test's own: nginx with the RTMP module on free
// loopback ports, its prefix, configuration and recordings in a temporary
// folder. Every push to rtmp://127.0.0.1:<port>/app/NAME?key=K is recorded
// as <recordDir>/NAME.flv. With a required key, pushes with another key are
// refused (on_publish answered 403 by the same nginx).
#include "captureFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace capturetest {

class NginxRtmp
{
public:
    explicit NginxRtmp(const QString &requiredKey = QString())
        : m_requiredKey(requiredKey)
    {
        // Both ports must be chosen before writeConfig() puts them into the file.
        m_port = freePort();
        m_httpPort = freePort();
        QDir(m_dir.path()).mkpath("rec");
        QDir(m_dir.path()).mkpath("logs");
        QDir(m_dir.path()).mkpath("tmp");
        writeConfig();
    }
    ~NginxRtmp() { stop(); }

    bool start()
    {
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_proc.setStandardOutputFile(m_dir.path() + "/logs/stdout.log");
        // -p makes the private folder the prefix, and -e sends messages to the same log even
        // before the configuration has been read.
        m_proc.start("nginx",
            { "-p", m_dir.path() + "/", "-c", m_dir.path() + "/nginx.conf", "-e",
                m_dir.path() + "/logs/error.log" });
        if (!m_proc.waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        // A started process is not yet a listening one, so the port is probed until it accepts,
        // for about 5 seconds overall.
        while (timer.elapsed() < 5000) {
            QTcpSocket probe;
            probe.connectToHost("127.0.0.1", m_port);
            if (probe.waitForConnected(200))
                return true;
            if (m_proc.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return false;
    }
    // Graceful: recordings are closed.
    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    // The server dies at once, in the middle of whatever it does.
    void kill()
    {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }

    quint16 port() const { return m_port; }
    QString url(const QString &name, const QString &key) const
    {
        // name and key go in with one arg() call, so a percent sequence inside name is not taken
        // as a placeholder. "cam" and "k1" give a path ending in /app/cam?key=k1.
        return QString("rtmp://127.0.0.1:%1/app/%2?key=%3").arg(m_port).arg(name, key);
    }
    // The path follows record_path and record_unique off in writeConfig(); change them together.
    QString recording(const QString &name) const { return m_dir.path() + "/rec/" + name + ".flv"; }
    QString errorLog() const
    {
        QFile f(m_dir.path() + "/logs/error.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    void writeConfig()
    {
        const QString d = m_dir.path();
        QString publishCheck;
        QString http;
        // Without a required key both fragments stay empty: no HTTP server is configured and
        // pushes with any key are accepted.
        if (!m_requiredKey.isEmpty()) {
            // With the get method the push's arguments arrive in the query string, where the
            // location can read the key as $arg_key.
            publishCheck = QString(
                "            notify_method get;\n            on_publish http://127.0.0.1:%1/publish;\n")
                               .arg(m_httpPort);
            // The temp paths lie in the private folder so that nginx does not use its built-in
            // locations, which the test user may be unable to write.
            http = QString("http {\n"
                           "    access_log off;\n"
                           "    client_body_temp_path %1/tmp/body;\n"
                           "    proxy_temp_path %1/tmp/proxy;\n"
                           "    fastcgi_temp_path %1/tmp/fastcgi;\n"
                           "    uwsgi_temp_path %1/tmp/uwsgi;\n"
                           "    scgi_temp_path %1/tmp/scgi;\n"
                           "    server {\n"
                           "        listen 127.0.0.1:%2;\n"
                           "        location /publish {\n"
                           "            if ($arg_key = \"%3\") { return 200; }\n"
                           "            return 403;\n"
                           "        }\n"
                           "    }\n"
                           "}\n")
                       .arg(d)
                       .arg(m_httpPort)
                       .arg(m_requiredKey);
        }
        // With daemon and master process off, the process QProcess started is the server itself,
        // so terminate() and kill() reach it directly.
        const QString conf = QString("load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                                     "daemon off;\n"
                                     "master_process off;\n"
                                     "pid %1/nginx.pid;\n"
                                     "error_log %1/logs/error.log info;\n"
                                     "events { worker_connections 64; }\n"
                                     "rtmp {\n"
                                     "    server {\n"
                                     "        listen 127.0.0.1:%2;\n"
                                     "        application app {\n"
                                     "            live on;\n"
                                     "            record all;\n"
                                     "            record_unique off;\n"
                                     "            record_path %1/rec;\n"
                                     "%3"
                                     "        }\n"
                                     "    }\n"
                                     "}\n"
                                     "%4")
                                 .arg(d)
                                 .arg(m_port)
                                 .arg(publishCheck, http);
        QFile f(d + "/nginx.conf");
        if (f.open(QIODevice::WriteOnly))
            f.write(conf.toUtf8());
    }

    // Declared before m_proc and so destroyed after it: the folder outlives the process object.
    QTemporaryDir m_dir;
    QProcess m_proc;
    QString m_requiredKey;
    quint16 m_port = 0;
    quint16 m_httpPort = 0;
};

} // namespace capturetest

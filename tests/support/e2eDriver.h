#pragma once
// The end-to-end driver's parts: the real client started as a user starts it
// (its own folder with res/ and config/, the stand-in's settings, a private
// /etc/hosts and /etc/resolv.conf when the machine allows a mount namespace),
// its standard output followed line by line, the stand-in service, a name
// server on loopback that knows no names, the windows on the X display found
// and clicked with xdotool, and screenshots read by pixel, by zbarimg and by
// tesseract.
//
// Everything waits on something it can see: a trace line, a window, a
// picture on the screen, a file, the stand-in's state. The time-outs are
// generous because the recording encodes 1080p on two busy cores.

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <memory>
#include <signal.h>

namespace e2e {

// Every window of the client has a transparent border of this width around
// its picture (drawn as the shadow where the shadow is on).
const int kBorderPx = 10;

// ---- small helpers -----------------------------------------------------------

struct RunResult
{
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;
};

// Runs a program with an argument list and waits for it.
inline RunResult run(const QString &program, const QStringList &args, int timeoutMs = 30000,
    const QProcessEnvironment &env = QProcessEnvironment())
{
    RunResult r;
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return r;
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Processes events until `done` holds or the time is up.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs, int stepMs = 50)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (done())
            return true;
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(stepMs);
    }
}

// Size of a picture of the client (base path without ".png").
inline QSize pictureSize(const QString &resDir, const QString &base)
{
    return QImageReader(resDir + "/" + base + ".png").size();
}

// ---- the client's standard output ---------------------------------------------

// Follows the file the client (and a restarted client) writes its standard
// output to. Lines are kept with the moment this driver first saw them; a
// cursor makes waits ordered: each wait looks only after the last match.
class TraceFollower
{
public:
    void setFile(const QString &path)
    {
        m_path = path;
        m_offset = 0;
        m_partial.clear();
        m_lines.clear();
        m_seenMs.clear();
        m_cursor = 0;
        m_clock.start();
    }

    void poll()
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        if (f.size() < m_offset)
            m_offset = 0;
        f.seek(m_offset);
        const QByteArray more = f.readAll();
        m_offset += more.size();
        m_partial += more;
        int nl;
        while ((nl = m_partial.indexOf('\n')) >= 0) {
            QByteArray line = m_partial.left(nl);
            if (line.endsWith('\r'))
                line.chop(1);
            m_lines << QString::fromUtf8(line);
            m_seenMs << m_clock.elapsed();
            m_partial.remove(0, nl + 1);
        }
    }

    // Index of the first line at or after `from` containing `needle`, or -1.
    int find(const QString &needle, int from = 0)
    {
        poll();
        for (int i = qMax(0, from); i < m_lines.size(); ++i) {
            if (m_lines.at(i).contains(needle))
                return i;
        }
        return -1;
    }

    // Waits for a line after the cursor that contains `needle` and moves the
    // cursor past it. The line's index, or -1 on time-out.
    int expect(const QString &needle, int timeoutMs)
    {
        int found = -1;
        waitUntil([&] { return (found = find(needle, m_cursor)) >= 0; }, timeoutMs);
        if (found >= 0)
            m_cursor = found + 1;
        return found;
    }

    int count(const QString &needle, int from = 0)
    {
        poll();
        int n = 0;
        for (int i = qMax(0, from); i < m_lines.size(); ++i)
            n += m_lines.at(i).contains(needle) ? 1 : 0;
        return n;
    }

    // Moves the cursor to the end: later waits see only new lines.
    int mark()
    {
        poll();
        m_cursor = m_lines.size();
        return m_cursor;
    }

    int cursor() const { return m_cursor; }
    QString line(int i) const { return m_lines.value(i); }
    qint64 seenMs(int i) const { return m_seenMs.value(i, -1); }
    qint64 nowMs() const { return m_clock.elapsed(); }
    int size() const { return m_lines.size(); }

    QString tail(int n)
    {
        poll();
        QStringList last = m_lines.mid(qMax(0, m_lines.size() - n));
        for (QString &l : last)
            l = l.left(300);
        return last.join('\n');
    }

private:
    QString m_path;
    qint64 m_offset = 0;
    QByteArray m_partial;
    QStringList m_lines;
    QVector<qint64> m_seenMs;
    int m_cursor = 0;
    QElapsedTimer m_clock;
};

// ---- a name server that knows no names ---------------------------------------

// Answers every query with "no such name" on a loopback address of its own,
// so that the client's DNS probe (nslookup) talks to loopback only and gets
// its answer at once: nslookup then prints this server as the one in use.
class NxDomainServer : public QThread
{
public:
    ~NxDomainServer() override { stop(); }

    // Binds a free 127.53.x.y:53; false when none can be bound.
    bool start()
    {
        QThread::start();
        waitUntil([this] { return m_state.loadAcquire() != kStarting; }, 5000);
        return m_state.loadAcquire() == kServing;
    }

    void stop()
    {
        if (isRunning()) {
            quit();
            wait(5000);
        }
    }

    QString address() const { return m_address.toString(); }
    int queries() const { return m_queries.loadAcquire(); }

protected:
    void run() override
    {
        QUdpSocket socket;
        for (int attempt = 0; attempt < 20 && socket.state() != QAbstractSocket::BoundState; ++attempt) {
            const quint32 low = QRandomGenerator::global()->bounded(1u, 65000u);
            m_address = QHostAddress(quint32((127u << 24) | (53u << 16) | low));
            socket.bind(m_address, 53);
        }
        if (socket.state() != QAbstractSocket::BoundState) {
            m_state.storeRelease(kFailed);
            return;
        }
        QObject::connect(&socket, &QUdpSocket::readyRead, [&socket, this] {
            while (socket.hasPendingDatagrams()) {
                QByteArray query(static_cast<int>(socket.pendingDatagramSize()), '\0');
                QHostAddress from;
                quint16 port = 0;
                socket.readDatagram(query.data(), query.size(), &from, &port);
                const QByteArray answer = nxDomain(query);
                if (!answer.isEmpty())
                    socket.writeDatagram(answer, from, port);
                m_queries.fetchAndAddOrdered(1);
            }
        });
        m_state.storeRelease(kServing);
        exec();
    }

private:
    // The query's header and question, marked as an answer with the code
    // "no such name" (3) and nothing else.
    static QByteArray nxDomain(const QByteArray &query)
    {
        if (query.size() < 12)
            return QByteArray();
        int end = 12;
        while (end < query.size() && query.at(end) != 0) {
            const int label = static_cast<unsigned char>(query.at(end));
            if (label > 63)
                return QByteArray();
            end += label + 1;
        }
        end += 1 + 4; // the root label, type and class
        if (end > query.size())
            return QByteArray();
        QByteArray answer = query.left(end);
        answer[2] = static_cast<char>(0x80 | (query.at(2) & 0x01)); // answer, recursion as asked
        answer[3] = static_cast<char>(0x80 | 3); // recursion available, NXDOMAIN
        answer[4] = 0;
        answer[5] = 1; // one question
        for (int i = 6; i < 12; ++i)
            answer[i] = 0;
        return answer;
    }

    enum
    {
        kStarting,
        kServing,
        kFailed
    };
    QHostAddress m_address; // written by the thread before it reports kServing
    QAtomicInt m_state { kStarting };
    QAtomicInt m_queries { 0 };
};

// ---- the stand-in service -------------------------------------------------------

class Standin
{
public:
    ~Standin() { stop(); }

    bool start(const QString &runDir, QString *why)
    {
        m_runDir = runDir;
        const RunResult r = run(script(),
            { "start", "--run-dir", runDir, "--bin", QStringLiteral(PELMAR_RUNTIME_DIR "/pelmar-standin") },
            60000);
        if (r.exitCode != 0) {
            *why = QString::fromUtf8("standin.sh start failed: " + r.err);
            return false;
        }
        m_started = true;
        static const QRegularExpression exportLine(QStringLiteral("^export ([A-Z_]+)=(.*)$"));
        for (const QString &line : QString::fromUtf8(r.out).split('\n')) {
            const QRegularExpressionMatch m = exportLine.match(line);
            if (m.hasMatch())
                m_settings.insert(m.captured(1), unquote(m.captured(2)));
        }
        if (!m_settings.contains("PELMAR_API_BASE") || !m_settings.contains("PELMAR_WEB_EVIDENCE_BASE")) {
            *why = "standin.sh printed no settings: " + QString::fromUtf8(r.out);
            return false;
        }
        return true;
    }

    void stop()
    {
        if (!m_started)
            return;
        run(script(), { "stop", "--run-dir", m_runDir }, 30000);
        m_started = false;
    }

    const QMap<QString, QString> &settings() const { return m_settings; }
    QString recordsDir() const { return m_runDir + "/records"; }

    // Confirms a QR token as the phone app would.
    bool confirmQr(const QString &phone, const QString &token, QString *why)
    {
        const RunResult r = run(
            script(), { "confirm-qr", "--run-dir", m_runDir, "--phone", phone, "--token", token }, 30000);
        if (r.exitCode != 0 || !r.out.contains("\"code\":0")) {
            *why = QString::fromUtf8("confirm-qr failed: " + r.out + r.err);
            return false;
        }
        return true;
    }

    // The service's record of device reports, commits and web requests.
    QJsonObject state()
    {
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(
            QNetworkRequest(QUrl(m_settings.value("PELMAR_WEB_EVIDENCE_BASE") + "/standin/state")));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
        reply->abort();
        reply->deleteLater();
        return QJsonDocument::fromJson(body).object();
    }

private:
    static QString script() { return QStringLiteral(PELMAR_SOURCE_DIR "/scripts/standin.sh"); }

    // The values are printed shell-quoted (printf %q); ours hold no quotes
    // beyond backslash escapes.
    static QString unquote(QString value)
    {
        if (value.startsWith('\'') && value.endsWith('\''))
            return value.mid(1, value.size() - 2);
        value.replace(QRegularExpression(QStringLiteral("\\\\(.)")), QStringLiteral("\\1"));
        return value;
    }

    QString m_runDir;
    bool m_started = false;
    QMap<QString, QString> m_settings;
};

// ---- the client -------------------------------------------------------------------

// The client as the run command starts it: in a folder of its own holding
// res/ and config/, with the stand-in's settings in its environment. Its
// standard output and error go to one file, which a restarted client (started
// by the first one, so with the same descriptors) keeps writing to.
class Client
{
public:
    ~Client() { stopAll(); }

    // Whether this machine lets us give the client its own /etc/hosts and
    // /etc/resolv.conf (a mount namespace needs root or user namespaces).
    // Asked once; `note` says what happens otherwise.
    static bool privateFilesPossible(const QString &workDir, QString *note)
    {
        const QString hosts = workDir + "/probe-hosts";
        QFile f(hosts);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("127.0.0.1 localhost\n127.0.0.1 www.pelmar-e2e.com\n");
        f.close();
        const RunResult r = run(QStringLiteral("unshare"),
            { "--mount", "sh", "-c", "mount --bind \"$1\" /etc/hosts && getent hosts www.pelmar-e2e.com",
                "sh", hosts },
            20000);
        QFile::remove(hosts);
        if (r.exitCode == 0 && r.out.contains("127.0.0.1"))
            return true;
        *note = QString::fromUtf8("no private mount namespace here (unshare: " + r.err.trimmed()
            + "); the target name stays unresolved and ping/tracert show their error text");
        return false;
    }

    // Starts the client. With private files, `hostsText` and `resolvText`
    // replace /etc/hosts and /etc/resolv.conf for the client only.
    bool start(const QString &workDir, const QMap<QString, QString> &settings, bool privateFiles,
        const QString &hostsText, const QString &resolvText, QString *why)
    {
        m_appDir = workDir + "/app";
        m_outPath = workDir + "/client-output.txt";
        QDir().mkpath(m_appDir + "/config");
        if (!QFileInfo::exists(m_appDir + "/res"))
            QFile::link(QStringLiteral(PELMAR_RUNTIME_DIR "/res"), m_appDir + "/res");
        m_urlNotes = workDir + "/opened-urls.txt";
        if (underWine() && !startWine(workDir, why))
            return false;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = settings.begin(); it != settings.end(); ++it)
            env.insert(it.key(), underWine() ? windowsPath(it.value()) : it.value());
        // No web browser on the test display: the stand-in for one notes the
        // address it is asked to open.
        env.insert("BROWSER", QStringLiteral(PELMAR_SOURCE_DIR "/scripts/open-url.sh"));
        env.insert("PELMAR_OPENED_URLS", m_urlNotes);
        env.remove("DEFAULT_BROWSER");

        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(env);
        m_process->setWorkingDirectory(m_appDir);
        m_process->setStandardOutputFile(m_outPath, QIODevice::Append);
        m_process->setStandardErrorFile(m_outPath, QIODevice::Append);
        m_process->setStandardInputFile(QProcess::nullDevice());
        const QString program = binary();
        if (underWine()) {
            m_process->start(QString::fromLatin1(kWineLoader), { program });
        } else if (privateFiles) {
            const QString hosts = workDir + "/client-hosts";
            const QString resolv = workDir + "/client-resolv.conf";
            writeFile(hosts, hostsText.toUtf8());
            writeFile(resolv, resolvText.toUtf8());
            // The script is fixed; the paths travel as its arguments.
            m_process->start(QStringLiteral("unshare"),
                { "--mount", "sh", "-c",
                    "mount --bind \"$1\" /etc/hosts && mount --bind \"$2\" /etc/resolv.conf || exit 97\n"
                    "shift 2\nexec \"$@\"",
                    "sh", hosts, resolv, program });
        } else {
            m_process->start(program, QStringList());
        }
        if (!m_process->waitForStarted(10000)) {
            *why = "the client did not start: " + m_process->errorString();
            return false;
        }
        m_firstPid = m_process->processId();
        trace.setFile(m_outPath);
        return true;
    }

    static QString binary()
    {
        return underWine() ? wineClient() : QStringLiteral(PELMAR_RUNTIME_DIR "/pelmar");
    }

    // The Windows client under Wine instead of the Linux one: the path of
    // pelmar.exe in PELMAR_E2E_WINE_CLIENT (pelmar-evidence.exe beside it in
    // PELMAR_E2E_WINE_EVIDENCE). It runs in a Wine prefix of its own, on
    // this test's display.
    static QString wineClient() { return qEnvironmentVariable("PELMAR_E2E_WINE_CLIENT"); }
    static bool underWine() { return !wineClient().isEmpty(); }
    static constexpr const char *kWineLoader = "/usr/lib/wine/wine64";

    // A Unix path as the Windows programs under Wine reach it (drive Z: is
    // the root); anything else as it is.
    static QString windowsPath(const QString &value)
    {
        if (!value.startsWith('/') || !QFileInfo::exists(value))
            return value;
        return QStringLiteral("Z:") + QString(value).replace('/', '\\');
    }

    // The documents folder the client writes to: the Windows user's under
    // Wine.
    QString documentsDir() const
    {
        if (!underWine())
            return QDir::homePath() + "/Documents";
        const QString users = m_winePrefix + "/drive_c/users/";
        const QStringList names = QDir(users).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            if (name != QLatin1String("Public"))
                return QDir(users + name + "/Documents").canonicalPath();
        }
        return users + "Documents";
    }

    // pelmar-evidence with `args`: the Windows one under Wine, paths given
    // as Windows paths.
    static RunResult runEvidenceTool(QStringList args, int timeoutMs = 120000,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        if (!underWine())
            return run(QStringLiteral(PELMAR_RUNTIME_DIR "/pelmar-evidence"), args, timeoutMs, env);
        for (QString &arg : args)
            arg = windowsPath(arg);
        args.prepend(qEnvironmentVariable("PELMAR_E2E_WINE_EVIDENCE"));
        return run(QString::fromLatin1(kWineLoader), args, timeoutMs, env);
    }

    // Every running client started from our folder: the first one and any
    // copy it started of itself.
    QList<qint64> pids() const
    {
        if (underWine())
            return winePids();
        QList<qint64> out;
        const QString exe = QFileInfo(binary()).canonicalFilePath();
        const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (!ok)
                continue;
            const QString procExe = QFileInfo("/proc/" + entry + "/exe").symLinkTarget();
            if (procExe != exe)
                continue;
            if (QFileInfo("/proc/" + entry + "/cwd").symLinkTarget()
                != QFileInfo(m_appDir).canonicalFilePath())
                continue;
            if (isZombie(pid))
                continue;
            out << pid;
        }
        return out;
    }

    QProcess *firstProcess() const { return m_process.get(); }
    qint64 firstPid() const { return m_firstPid; }
    QString appDir() const { return m_appDir; }
    QString outputPath() const { return m_outPath; }

    QStringList openedUrls() const
    {
        QFile f(m_urlNotes);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList urls;
        for (const QByteArray &line : f.readAll().split('\n')) {
            // "<time> <address>"
            const QList<QByteArray> parts = line.trimmed().split(' ');
            if (parts.size() >= 2)
                urls << QString::fromUtf8(parts.last());
        }
        return urls;
    }

    // Ends every client we started (TERM, then KILL) and waits for them.
    void stopAll()
    {
        for (int round = 0; round < 2; ++round) {
            const QList<qint64> running = pids();
            if (running.isEmpty())
                break;
            for (qint64 pid : running)
                ::kill(static_cast<pid_t>(pid), round == 0 ? SIGTERM : SIGKILL);
            waitUntil([this] { return pids().isEmpty(); }, 5000);
        }
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        // Wine's own services of the prefix end with it.
        if (!m_winePrefix.isEmpty())
            run(QStringLiteral("/usr/lib/wine/wineserver"), { "-k" }, 30000);
    }

    TraceFollower trace;

private:
    // A new Wine prefix under `workDir`, booted once before the client
    // starts; every Wine program this process starts uses it.
    bool startWine(const QString &workDir, QString *why)
    {
        m_winePrefix = workDir + "/wine-prefix";
        qputenv("WINEPREFIX", m_winePrefix.toUtf8());
        qputenv("WINEDEBUG", "-all");
        qputenv("WINEARCH", "win64");
        qputenv("WINEDLLOVERRIDES", "mscoree,mshtml=");
        const RunResult boot = run(QString::fromLatin1(kWineLoader), { "wineboot", "-i" }, 300000);
        if (!boot.finished || boot.exitCode != 0) {
            *why = "the Wine prefix did not start: " + QString::fromUtf8(boot.err.right(2000));
            return false;
        }
        // A crash must end the client, not wait on Wine's crash dialog.
        run(QString::fromLatin1(kWineLoader),
            { "reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD", "/d",
                "0", "/f" },
            60000);
        return true;
    }

    // The Wine processes of our prefix that run pelmar.exe.
    QList<qint64> winePids() const
    {
        QList<qint64> out;
        const QByteArray prefix = "WINEPREFIX=" + m_winePrefix.toUtf8();
        const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (!ok || isZombie(pid))
                continue;
            QFile cmdline("/proc/" + entry + "/cmdline");
            QFile environ("/proc/" + entry + "/environ");
            if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly))
                continue;
            bool client = false;
            for (const QByteArray &arg : cmdline.readAll().split('\0'))
                client = client || arg.toLower().endsWith("pelmar.exe");
            if (client && environ.readAll().split('\0').contains(prefix))
                out << pid;
        }
        return out;
    }

    QString m_winePrefix;

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }

    static bool isZombie(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        return close < 0 || text.mid(close + 2, 1) == "Z";
    }

    std::unique_ptr<QProcess> m_process;
    qint64 m_firstPid = 0;
    QString m_appDir;
    QString m_outPath;
    QString m_urlNotes;
};

// ---- the X display --------------------------------------------------------------

struct Window
{
    QString id;
    QRect frame;
    QString name;

    bool isValid() const { return !id.isEmpty(); }
    // A point given in the coordinates of the window's picture.
    QPoint at(int x, int y) const { return frame.topLeft() + QPoint(kBorderPx + x, kBorderPx + y); }
    QPoint at(const QPoint &p) const { return at(p.x(), p.y()); }
    QRect content() const { return frame.adjusted(kBorderPx, kBorderPx, -kBorderPx, -kBorderPx); }
};

// The client's windows that are on screen (xdotool finds them by their class).
inline QList<Window> clientWindows()
{
    QList<Window> out;
    const RunResult list = run("xdotool", { "search", "--onlyvisible", "--class", "pelmar" }, 10000);
    for (const QByteArray &idBytes : list.out.split('\n')) {
        const QString id = QString::fromLatin1(idBytes.trimmed());
        if (id.isEmpty())
            continue;
        const RunResult geo = run("xdotool", { "getwindowgeometry", "--shell", id }, 10000);
        if (geo.exitCode != 0)
            continue; // gone in between
        QMap<QString, int> v;
        for (const QByteArray &line : geo.out.split('\n')) {
            const int eq = line.indexOf('=');
            if (eq > 0)
                v.insert(QString::fromLatin1(line.left(eq)), line.mid(eq + 1).trimmed().toInt());
        }
        Window w;
        w.id = id;
        w.frame = QRect(v.value("X"), v.value("Y"), v.value("WIDTH"), v.value("HEIGHT"));
        w.name = QString::fromUtf8(run("xdotool", { "getwindowname", id }, 10000).out.trimmed());
        out << w;
    }
    return out;
}

inline QString describe(const QList<Window> &windows)
{
    QStringList parts;
    for (const Window &w : windows)
        parts << QStringLiteral("%1 %2x%3+%4+%5")
                     .arg(w.name)
                     .arg(w.frame.width())
                     .arg(w.frame.height())
                     .arg(w.frame.x())
                     .arg(w.frame.y());
    return parts.isEmpty() ? QStringLiteral("(none)") : parts.join(", ");
}

// The server takes the move before the press, so the click lands where the
// pointer went. (No --sync: it waits for the pointer to leave where it was,
// forever when it is there already.)
inline void click(const QPoint &screen)
{
    run("xdotool", { "mousemove", QString::number(screen.x()), QString::number(screen.y()), "click", "1" });
}

// Types text into the window that has the keyboard; xdotool maps characters
// outside the keyboard map (Chinese included) for the moment it types them.
inline void type(const QString &text)
{
    run("xdotool", { "type", "--delay", "40", "--", text }, 60000);
}

// Puts text where the keyboard is as a paste from the clipboard, which this
// process owns meanwhile: characters outside the keyboard map (Chinese) typed
// by xdotool can be lost when the client has not yet read the changed map.
inline void paste(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::qWait(100);
    run("xdotool", { "key", "ctrl+v" });
}

inline void key(const QString &keys)
{
    run("xdotool", { "key", keys });
}

inline QString focusedWindow()
{
    return QString::fromLatin1(run("xdotool", { "getwindowfocus" }).out.trimmed());
}

// ---- screenshots ------------------------------------------------------------------

inline QImage screenshot()
{
    QCoreApplication::processEvents();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Share of pixels of `a` within `tolerance` (per channel) of `b`; both the
// same size, `b` may carry alpha (transparent pixels are skipped).
inline double sameShare(const QImage &a, const QImage &b, int tolerance = 12)
{
    if (a.size() != b.size() || a.isNull())
        return 0.0;
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32);
    qint64 same = 0, counted = 0;
    for (int y = 0; y < pa.height(); ++y) {
        const QRgb *ra = reinterpret_cast<const QRgb *>(pa.constScanLine(y));
        const QRgb *rb = reinterpret_cast<const QRgb *>(pb.constScanLine(y));
        for (int x = 0; x < pa.width(); ++x) {
            if (qAlpha(rb[x]) < 255)
                continue;
            ++counted;
            if (qAbs(qRed(ra[x]) - qRed(rb[x])) <= tolerance
                && qAbs(qGreen(ra[x]) - qGreen(rb[x])) <= tolerance
                && qAbs(qBlue(ra[x]) - qBlue(rb[x])) <= tolerance)
                ++same;
        }
    }
    return counted ? double(same) / double(counted) : 0.0;
}

// The width of the dark pixels (text on a light ground) of `image`: from the
// first column holding one to the last; 0 when there is none.
inline int inkWidth(const QImage &image)
{
    int first = -1, last = -1;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x) {
            if (row[x] < 128) {
                first = first < 0 ? x : qMin(first, x);
                last = qMax(last, x);
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// Bounding box of the pixels close to `colour` inside `area`; empty if none.
inline QRect colourBox(const QImage &shot, const QRect &area, QColor colour, int tolerance = 24)
{
    QRect box;
    const QRect clipped = area.intersected(shot.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance
                && qAbs(c.blue() - colour.blue()) <= tolerance)
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

// Reads the text in a part of a screenshot with tesseract (English only: the
// checks look at the Latin letters and digits). The part is scaled up and
// made grey, which is what tesseract reads best on small screen text.
inline QString ocr(const QImage &shot, const QRect &area, const QString &scratchDir, int psm = 6)
{
    const QImage part
        = shot.copy(area)
              .scaled(area.width() * 4, area.height() * 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
              .convertToFormat(QImage::Format_Grayscale8);
    const QString path = scratchDir + "/ocr-input.png";
    if (!part.save(path))
        return QString();
    const RunResult r
        = run("tesseract", { path, "stdout", "--psm", QString::number(psm), "-l", "eng" }, 60000);
    return QString::fromUtf8(r.out);
}

// Decodes the QR symbols in a part of a screenshot with zbarimg.
inline QStringList decodeQr(const QImage &shot, const QRect &area, const QString &scratchDir)
{
    const QString path = scratchDir + "/qr-input.png";
    if (!shot.copy(area).save(path))
        return {};
    const RunResult r = run("zbarimg", { "--quiet", "--raw", path }, 30000);
    QStringList out;
    for (const QByteArray &line : r.out.split('\n')) {
        if (!line.trimmed().isEmpty())
            out << QString::fromLatin1(line.trimmed());
    }
    return out;
}

} // namespace e2e

/*
 * Gives tests both ends of an HTTP exchange and records what the client does with it. Window
 * events and message texts collect in two process-wide singletons, whose lists keep growing across
 * cases until a test clears them. NetRawServer parks each complete request in pending until
 * answer() is called with its index; it needs a running event loop in its thread. NetStandin runs
 * an external service instead: start() must succeed first, because it fills the addresses that
 * requests(), clearRequests() and confirmQr() reach through the blocking netHttp().
 */
#pragma once
// Shared pieces of the service-client and stand-in tests: an event recorder
// window, a recorder for netMgr's message boxes, a canned reply, a raw HTTP
// peer that answers when told, and the stand-in started on free ports.

#include "core/CVarList.h"
#include "core/settings.h"
#include "core/wndMgr.h"
#include "net/netMgr.h"
#include "ui/widgets/baseWnd.h"
#include "netFakeReply.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <cstring>
#include <memory>

// ---- window events -------------------------------------------------------

struct NetEvent
{
    WND_EVENT_TYPE type;
    CVarList args;
};

// A window that only records what wndMgr broadcasts. Windows cannot be
// unregistered, so one is registered per process and cleared between cases.
class NetEventRecorder : public baseWnd
{
public:
    static NetEventRecorder *instance()
    {
        // The initialiser runs on the first call only, so later calls return the same window
        // without registering it again. Nothing here deletes it.
        static NetEventRecorder *self = [] {
            auto *w = new NetEventRecorder();
            wndMgr::instance()->addWnd(w);
            return w;
        }();
        return self;
    }
    void onEvent(WND_EVENT_TYPE type, CVarList args) override { events.append({ type, args }); }

    QVector<int> types() const
    {
        QVector<int> out;
        for (const NetEvent &e : events)
            out.append(static_cast<int>(e.type));
        return out;
    }
    int count(WND_EVENT_TYPE type) const
    {
        int n = 0;
        for (const NetEvent &e : events)
            n += e.type == type ? 1 : 0;
        return n;
    }
    QVector<NetEvent> events;
};

// ---- message boxes ---------------------------------------------------------

struct NetMessage
{
    QWidget *parent;
    QString text;
};

// Replaces netMgr's modal boxes by a list, so no test can block on one.
class NetMessageRecorder
{
public:
    static NetMessageRecorder *instance()
    {
        static NetMessageRecorder self;
        return &self;
    }
    void install()
    {
        // The hook captures this, which stays valid because instance() returns a function-local
        // static. Installing does not empty messages, so texts from earlier cases remain until
        // cleared.
        netMgr::setMessageHook([this](QWidget *parent, const QString &text) {
            messages.append({ parent, text });
        });
    }
    QStringList texts() const
    {
        QStringList out;
        for (const NetMessage &m : messages)
            out << m.text;
        return out;
    }
    QVector<NetMessage> messages;
};

// ---- a canned reply --------------------------------------------------------

// ---- a raw HTTP peer -------------------------------------------------------

// Accepts HTTP requests and keeps them waiting until the test answers, so
// replies can be late, absent, huge or malformed. Plain HTTP on loopback.
class NetRawServer : public QTcpServer
{
public:
    struct Pending
    {
        QTcpSocket *socket;
        QByteArray request; // head and body as received
        bool answered;
    };

    NetRawServer()
    {
        // Port 0 lets the system pick a free port; base() asks serverPort() for the result.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

    // The index counts requests in the order they became complete, not the order of connecting,
    // and must lie below pending.size().
    void answer(int index, const QByteArray &body, int status = 200)
    {
        Pending &p = pending[index];
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status)
            + " X\r\nContent-Type: application/json\r\n"
              "Content-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
        p.socket->write(head + body);
        p.socket->disconnectFromHost();
        p.answered = true;
    }

    QVector<Pending> pending;

private:
    void onData(QTcpSocket *s)
    {
        // readyRead can deliver a request in pieces, so bytes are gathered per socket until head
        // and body are both there. The first access creates an empty buffer.
        QByteArray &buffer = buffers[s];
        buffer += s->readAll();
        const int headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        qint64 length = 0;
        for (const QByteArray &line : buffer.left(headEnd).split('\n')) {
            // The name with its colon is 15 characters, and trimmed() drops the space and the
            // carriage return left by splitting on newlines: "Content-Length: 42" gives 42.
            // Without this header length stays 0, so a GET is complete at the blank line.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank line's bytes: a headEnd of 100 and a length of 20 need 124 bytes
        // before the request counts.
        if (buffer.size() < headEnd + 4 + length)
            return;
        pending.append({ s, buffer, false });
        buffer.clear();
    }
    QHash<QTcpSocket *, QByteArray> buffers;
};

// ---- blocking HTTP for tests -------------------------------------------------

struct NetHttpResult
{
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One request with its own access manager, waited for in a local loop.
inline NetHttpResult netHttp(const QString &method, const QString &url, const QByteArray &body = QByteArray(),
    const QByteArray &contentType = "application/json", int timeoutMs = 15000)
{
    QNetworkAccessManager manager;
    QNetworkRequest request { QUrl(url) };
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    // Null and empty differ here: clearRequests() passes "", which is not null, so its empty POST
    // still carries a content type.
    if (!body.isNull())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply *reply = method == "GET" ? manager.get(request) : manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Whichever comes first ends the loop. The loop is the timer's context object, so a timer
    // still pending on return does nothing.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    NetHttpResult result;
    // Still unfinished means the timer fired. The error is set by hand because abort() would
    // report a cancelled operation, not a time-out.
    if (!reply->isFinished()) {
        reply->abort();
        result.error = QNetworkReply::TimeoutError;
    } else {
        result.error = reply->error();
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    delete reply;
    return result;
}

// ---- the stand-in ------------------------------------------------------------

// scripts/standin.sh started into a run folder of the test's own; stopped by
// the destructor, so also when a test fails.
class NetStandin
{
public:
    ~NetStandin() { stop(); }

    bool start(const QString &runDir, const QStringList &extra = QStringList())
    {
        dir = runDir;
        QProcess script;
        script.setProgram(QStringLiteral(PELMAR_SOURCE_DIR "/scripts/standin.sh"));
        script.setArguments(QStringList { "start", "--run-dir", dir, "--bin",
                                QStringLiteral(PELMAR_RUNTIME_DIR "/pelmar-standin") }
            + extra);
        script.start();
        if (!script.waitForFinished(60000) || script.exitCode() != 0) {
            qWarning("standin.sh start failed: %s", script.readAllStandardError().constData());
            return false;
        }
        // Set before the output is parsed, so the destructor still stops the service when an
        // expected variable is missing and this returns false.
        running = true;
        for (const QByteArray &line : script.readAllStandardOutput().split('\n')) {
            if (!line.startsWith("export "))
                continue;
            // "export " takes 7 characters and the first '=' splits the rest: "export A=b=c" has
            // eq 8, giving key "A" and value "b=c".
            const int eq = line.indexOf('=');
            const QByteArray key = line.mid(7, eq - 7);
            const QByteArray value = line.mid(eq + 1);
            env.insert(QString::fromLatin1(key), QString::fromUtf8(value));
            qputenv(key.constData(), value);
        }
        settings::applyTlsTrust();
        return env.contains("PELMAR_API_BASE") && env.contains("PELMAR_CA_FILE");
    }

    void stop()
    {
        if (!running)
            return;
        // Cleared first, so an explicit stop() followed by the destructor runs the script once.
        running = false;
        QProcess::execute(QStringLiteral(PELMAR_SOURCE_DIR "/scripts/standin.sh"),
            QStringList { "stop", "--run-dir", dir });
    }

    QString api() const { return env.value("PELMAR_API_BASE"); }
    QString web() const { return env.value("PELMAR_WEB_EVIDENCE_BASE"); }
    QString recordDir() const { return dir + "/records"; }

    // What the service received, oldest first (its own /standin/ calls left out).
    QJsonArray requests() const
    {
        // A failed request or unreadable answer yields an empty array, just like a service that
        // received nothing.
        return QJsonDocument::fromJson(netHttp("GET", web() + "/standin/requests").body).array();
    }
    QJsonArray requestsTo(const QString &path) const
    {
        QJsonArray out;
        for (const QJsonValue &v : requests()) {
            if (v.toObject().value("path").toString() == path)
                out.append(v);
        }
        return out;
    }
    void clearRequests() const { netHttp("POST", web() + "/standin/requests/clear", ""); }
    QJsonObject confirmQr(const QString &token, const QString &phone = QString()) const
    {
        // Encoding keeps separators inside a token from splitting the form: "a&b" becomes "a%26b".
        QByteArray form = "token=" + QUrl::toPercentEncoding(token);
        if (!phone.isEmpty())
            form += "&phone=" + QUrl::toPercentEncoding(phone);
        return netHttp("POST", web() + "/standin/qr/confirm", form, "application/x-www-form-urlencoded")
            .json();
    }

    QMap<QString, QString> env;
    QString dir;

private:
    bool running = false;
};

// The record carries the body as base64, so binary content survives the JSON; a missing body gives
// an empty array.
inline QByteArray netCapturedBody(const QJsonValue &entry)
{
    return QByteArray::fromBase64(entry.toObject().value("body").toString().toLatin1());
}

// Header names compare without regard to case, so "content-type" finds "Content-Type". An absent
// header gives a null string.
inline QString netCapturedHeader(const QJsonValue &entry, const QString &name)
{
    const QJsonObject headers = entry.toObject().value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return QString();
}

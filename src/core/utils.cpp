/*
 * Converts text between UTF-16 and the locale's narrow encoding and between numbers and strings,
 * and finds the machine's public and hardware addresses. The public lookup takes its URL from the
 * settings, waits in a nested event loop until the reply finishes or is refused, and only then
 * passes the body to the bracket parser. That loop also delivers the calling thread's other
 * events, so callers can be re-entered while they wait.
 */
#include "core/utils.h"

#include "core/log.h"
#include "core/settings.h"
#include "platform/netAdapters.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextCodec>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kAnsiBufferBytes = 512; // including the terminator
}

std::string toAnsi(const std::u16string &text)
{
    QTextCodec *codec = QTextCodec::codecForLocale();
    const QString s = QString::fromStdU16String(text);
    // Cut at a character boundary so the result stays valid text.
    QByteArray out;
    for (int i = 0; i < s.size();) {
        // A surrogate pair is encoded as one piece, since neither half converts alone.
        const int len = (s.at(i).isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
        const QByteArray piece = codec->fromUnicode(s.mid(i, len));
        // Tested before appending: with 510 bytes held, a two-byte character would make 512 and is
        // left out whole.
        if (out.size() + piece.size() > kAnsiBufferBytes - 1)
            break;
        out += piece;
        i += len;
    }
    return out.toStdString();
}

std::u16string fromAnsi(const std::string &text)
{
    QTextCodec *codec = QTextCodec::codecForLocale();
    QString s = codec->toUnicode(text.data(), static_cast<int>(text.size()));
    const int maxUnits = kAnsiBufferBytes / 2 - 1;
    if (s.size() > maxUnits) {
        int cut = maxUnits;
        // With 255 units allowed, a high surrogate at index 254 would lose its partner, so the cut
        // moves to 254.
        if (s.at(cut - 1).isHighSurrogate())
            --cut;
        s.truncate(cut);
    }
    return s.toStdU16String();
}

std::string intToString(int value)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%d", value);
    return buf;
}

std::string floatToString(float value)
{
    // The longest finite float needs 48 bytes: sign, 39 digits, point, six decimals and
    // terminator.
    char buf[64];
    snprintf(buf, sizeof buf, "%f", static_cast<double>(value));
    return buf;
}

int stringToInt(const std::string &text)
{
    return atoi(text.c_str());
}

float stringToFloat(const std::string &text)
{
    return static_cast<float>(atof(text.c_str()));
}

QString parsePublicIp(const QString &body)
{
    const QStringList open = body.split('[', Qt::SkipEmptyParts);
    if (open.isEmpty())
        return QString();
    const QStringList close = open.last().split(']', Qt::SkipEmptyParts);
    if (close.isEmpty())
        return QString();
    return close.first();
}

QString getPublicIp()
{
    return fetchPublicIp(settings::ipEchoUrl(), kPublicIpTimeoutMs, kPublicIpMaxBytes);
}

QString fetchPublicIp(const QString &url, int timeoutMs, qint64 maxBytes)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url))); // owned by the manager
    // The network thread stops reading once this much waits unread, so an
    // endless body costs no more than this before it is refused below.
    reply->setReadBufferSize(maxBytes + 1);

    const char *failure = nullptr;
    auto refuse = [&](const char *why) {
        // The first reason wins. It is set before abort, which itself emits finished and so ends
        // the loop.
        if (!failure) {
            failure = why;
            reply->abort();
        }
    };
    // Every connection below has the loop as its context, so none outlives
    // the locals it uses.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // A coarse timer may be 5 % late, half a second of the time start-up has.
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { refuse("no answer in time"); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        // A missing length header reads as 0 and passes; the byte count below then enforces the
        // limit.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes)
            refuse("answer too long");
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (reply->bytesAvailable() > maxBytes)
            refuse("answer too long");
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    // A reply already finished will not signal again, so entering the loop would wait forever.
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();

    if (!failure && reply->error() != QNetworkReply::NoError)
        failure = "network error";
    // Catches an excess that arrived without a readyRead being handled before the finish.
    if (!failure && reply->bytesAvailable() > maxBytes)
        failure = "answer too long";
    if (failure) {
        writeLog(
            "qxdbg public IP lookup failed: %s (%s)", failure, reply->errorString().toUtf8().constData());
        return QString();
    }
    return parsePublicIp(QString::fromUtf8(reply->read(maxBytes)));
}

QString getMacAddress()
{
    return QString::fromStdString(platform::deviceMac(platform::queryAdapters()));
}

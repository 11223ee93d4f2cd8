#include "core/utils.h"

#include "core/settings.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextCodec>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kAnsiBufferBytes = 512;  // including the terminator
}

std::string toAnsi(const std::u16string &text)
{
    QTextCodec *codec = QTextCodec::codecForLocale();
    const QString s = QString::fromStdU16String(text);
    // Cut at a character boundary so the result stays valid text.
    QByteArray out;
    for (int i = 0; i < s.size();) {
        const int len = (s.at(i).isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
        const QByteArray piece = codec->fromUnicode(s.mid(i, len));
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
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(settings::ipEchoUrl())};
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    QString address;
    if (reply->error() == QNetworkReply::NoError)
        address = parsePublicIp(QString::fromUtf8(reply->readAll()));
    reply->deleteLater();
    return address;
}

QString getMacAddress()
{
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning)
            && !(flags & QNetworkInterface::IsLoopBack)) {
            return iface.hardwareAddress();
        }
    }
    return QString();
}

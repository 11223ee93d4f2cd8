/*
 * Serves a byte array through the QNetworkReply read interface. The constructor leaves the reply
 * open and marked finished but emits no finished signal, so a test passes it on itself.
 */
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <cstring>

// A finished reply with a fixed URL and body, for feeding finishedPostSlot
// and parseReply without a network.
class NetFakeReply : public QNetworkReply
{
public:
    NetFakeReply(const QString &url, const QByteArray &body)
        : content(body)
    {
        setUrl(QUrl(url));
        setOperation(QNetworkAccessManager::PostOperation);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setFinished(true);
    }
    void abort() override { }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return content.size() - offset + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, content.size() - offset);
        // The end of the body reads as -1, not 0: five bytes read with maxSize 3 give 3, then 2,
        // then -1.
        if (n <= 0)
            return -1;
        memcpy(data, content.constData() + offset, static_cast<size_t>(n));
        offset += n;
        return n;
    }

private:
    QByteArray content;
    qint64 offset = 0;
};

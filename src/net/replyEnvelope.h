#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// What one reply body of the JSON API says, read by the envelope rules
// ("code", "des", "data") and nothing else: no network, no session, no
// window. netMgr::parseReply turns it into messages and events.
//
// Thread contract: a pure function of its input; any thread.
struct replyEnvelope
{
    // Code 0 with a "data" member: `data` is the result.
    bool success = false;
    QJsonValue data;
    // Code 1034: the QR token is no longer valid.
    bool qrExpired = false;
    // Whether the user must see `message`: "服务器异常", "返回信息异常" or
    // the service's own "des" text, shown as it is even when empty.
    bool tellsUser = false;
    QString message;

    static replyEnvelope parse(const QByteArray &body);

private:
    void tell(const QString &text)
    {
        tellsUser = true;
        message = text;
    }
};

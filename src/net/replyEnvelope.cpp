#include "net/replyEnvelope.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace {

const int kCodeSuccess = 0;
const int kCodeQrExpired = 1034;
const int kCodeQrWaiting = 1036;

// The envelope's "code" as a 32-bit integer: a JSON number without a
// fraction, or a text of decimal digits (a "0" in quotes has always meant
// success). False for anything else: a fraction, a number out of range, a
// word, true or false, null, an array or an object.
bool readCode(const QJsonValue &value, int &code)
{
    if (value.isString()) {
        bool ok = false;
        code = value.toString().toInt(&ok, 10);
        return ok;
    }
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
        || std::trunc(number) != number)
        return false;
    code = static_cast<int>(number);
    return true;
}

} // namespace

replyEnvelope replyEnvelope::parse(const QByteArray &body)
{
    replyEnvelope out;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull()) {
        out.tell(QString::fromUtf8("服务器异常"));
        return out;
    }
    if (!doc.isObject()) {
        out.tell(QString::fromUtf8("返回信息异常"));
        return out;
    }
    const QJsonObject envelope = doc.object();
    if (envelope.isEmpty() || !envelope.contains("code"))
        return out;

    int code = 0;
    if (!readCode(envelope.value("code"), code)) {
        // Read as 0 it would pass for success and hand on a "data" the
        // service never meant as a result.
        out.tell(QString::fromUtf8("返回信息异常"));
        return out;
    }
    if (code == kCodeSuccess) {
        if (!envelope.contains("data")) {
            out.tell(QString::fromUtf8("返回信息异常"));
            return out;
        }
        out.success = true;
        out.data = envelope.value("data");
        return out;
    }
    if (code == kCodeQrExpired) {
        out.qrExpired = true;
        return out;
    }
    if (code == kCodeQrWaiting)
        return out;
    // Only a text is shown; a "des" of another JSON type is treated as absent.
    const QJsonValue des = envelope.value("des");
    if (des.isString())
        out.tell(des.toString());
    return out;
}

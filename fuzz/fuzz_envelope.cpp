// The reply envelope as the service sends it: any bytes as a reply body,
// read by the envelope rules alone (no network, no window). Properties: no
// crash; the same body always reads the same; a success is exactly an object
// whose "code" reads as 0 and that has "data", handed on unchanged and
// without a message; an expiry says nothing; a message is one of the
// client's two texts or the service's own "des".
#include "fuzzSupport.h"
#include "net/replyEnvelope.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const replyEnvelope first = replyEnvelope::parse(body);
    const replyEnvelope again = replyEnvelope::parse(body);
    FUZZ_CHECK(first.success == again.success && first.qrExpired == again.qrExpired
        && first.tellsUser == again.tellsUser && first.message == again.message && first.data == again.data);

    const QString serverError = QString::fromUtf8("服务器异常");
    const QString badReply = QString::fromUtf8("返回信息异常");
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    const bool parsed = error.error == QJsonParseError::NoError && !doc.isNull();
    const QJsonObject object = doc.object();

    // At most one outcome.
    FUZZ_CHECK(int(first.success) + int(first.qrExpired) + int(first.tellsUser) <= 1);
    if (!first.tellsUser)
        FUZZ_CHECK(first.message.isEmpty());
    if (!parsed)
        FUZZ_CHECK(first.tellsUser && first.message == serverError);
    if (parsed && !doc.isObject())
        FUZZ_CHECK(first.tellsUser && first.message == badReply);
    if (first.success) {
        FUZZ_CHECK(doc.isObject() && object.contains("data"));
        FUZZ_CHECK(first.data == object.value("data"));
        const QJsonValue code = object.value("code");
        FUZZ_CHECK(
            (code.isDouble() && code.toDouble() == 0) || (code.isString() && code.toString().toInt() == 0));
    } else {
        FUZZ_CHECK(first.data.isUndefined() || first.data.isNull());
    }
    if (first.tellsUser && first.message != serverError && first.message != badReply)
        FUZZ_CHECK(doc.isObject() && object.value("des").toString() == first.message);
    if (first.qrExpired)
        FUZZ_CHECK(doc.isObject() && object.value("code").toVariant().toString().trimmed().toInt() == 1034);
    return 0;
}

// The stand-in service takes request bodies from any client on loopback.
// Each input picks an endpoint and gives its body. Property: no crash, and
// every answer is one JSON object with a numeric "code" and, on failure, a
// "des" text.
#include "core/utils.h"
#include "fuzzSupport.h"
#include "standinService.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

StandinService *g_service = nullptr;

void checkEnvelope(const std::string &reply)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(reply), &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && doc.isObject());
    const QJsonObject o = doc.object();
    FUZZ_CHECK(o.value("code").isDouble());
    if (o.value("code").toInt() != 0)
        FUZZ_CHECK(o.value("des").isString() && !o.value("des").toString().isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QTemporaryDir dir(QDir::tempPath() + "/pelmar-fuzz-standin-XXXXXX");
    // One recording of user 7, so the record endpoints find something.
    QFile record(dir.path() + "/7_3_1552024000.flv");
    record.open(QIODevice::WriteOnly);
    record.write("FLV");
    record.close();
    StandinService::Options options;
    options.recordDir = dir.path().toStdString();
    StandinService::Account account;
    account.id = 7;
    account.phone = "13800000000";
    account.password = "secret";
    account.name = "demo";
    options.accounts.push_back(account);
    g_service = new StandinService(options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string body(reinterpret_cast<const char *>(data + 1), size - 1);
    StandinService &s = *g_service;
    switch (data[0] % 10) {
    case 0:
        checkEnvelope(s.login(body));
        break;
    case 1:
        checkEnvelope(s.qrStatus(body));
        break;
    case 2:
        checkEnvelope(s.saveDeviceInfo(body));
        break;
    case 3:
        checkEnvelope(s.videoFileList(body));
        break;
    case 4:
        checkEnvelope(s.saveVideo(body));
        break;
    case 5:
        checkEnvelope(s.videoFileDetail(body));
        break;
    case 6:
        checkEnvelope(s.sendWebQz(body));
        break;
    case 7: {
        // nginx's publish check: name and key come from the push URL.
        const size_t cut = body.find('\n');
        const std::string name = body.substr(0, cut);
        const std::string key = cut == std::string::npos ? std::string() : body.substr(cut + 1);
        if (s.publishAllowed(name, key))
            FUZZ_CHECK(name.find('/') == std::string::npos && name.find("..") == std::string::npos);
        const std::string file = s.recordFile(name);
        FUZZ_CHECK(file.empty() || file.find("/../") == std::string::npos);
        break;
    }
    case 8: {
        StandinService::Account account;
        (void)StandinService::parseAccount(body, account);
        break;
    }
    case 9:
        checkEnvelope(s.confirmQr(body, std::string()));
        break;
    }
    return 0;
}

// Reply bodies of the service reach the client from the network. Each input
// is a path choice and a body, fed without a network through a finished
// QNetworkReply: either to parseReply directly or through finishedPostSlot
// to the reply handler of that path. Properties: no crash, at most one
// message per reply, and parseReply succeeds only for an object whose
// "code" reads as 0 and that has "data".
#include "core/userMgr.h"
#include "fuzzSupport.h"
#include "net/netMgr.h"
#include "netFakeReply.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <cstdlib>

namespace {

const char *const kPaths[] = {
    "/vqa/user/u_login",
    "/vqa/saveEvidence/s_saveDeviceInfoRequest",
    "/vqa/saveEvidence/s_getVideoFileListRequest",
    "/vqa/saveEvidence/s_saveVideoRequest",
    "/saveEvidence/s_sendWebQzRequest",
    "/vqa/downloadVideo",
    "/vqa/saveEvidence/s_getVideoFileDetailRequest",
    "/vqa/user/s_getQRCodeTokenRequest/2",
    "/vqa/user/s_getQRCodeStatusRequest",
    "/vqa/unknown",
};
const size_t kPathCount = sizeof kPaths / sizeof kPaths[0];

int g_messages = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "fuzz_net_reply";
    static char *argv[] = { name, nullptr };
    new QApplication(argc, argv);
    netMgr::setMessageHook([](QWidget *, const QString &) { ++g_messages; });
    netMgr::instance()->init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choice = data[0];
    const QByteArray body(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    auto *reply
        = new NetFakeReply(QStringLiteral("https://api.pelmar.example") + kPaths[choice % kPathCount], body);
    g_messages = 0;

    if (choice & 0x80) {
        QJsonValue out;
        const bool ok = netMgr::instance()->parseReply(reply, out);
        if (ok) {
            const QJsonDocument doc = QJsonDocument::fromJson(body);
            FUZZ_CHECK(doc.isObject());
            FUZZ_CHECK(doc.object().value("code").toInt(0) == 0);
            FUZZ_CHECK(doc.object().contains("data"));
            FUZZ_CHECK(out == doc.object().value("data"));
            FUZZ_CHECK(g_messages == 0);
        }
    } else {
        netMgr::instance()->finishedPostSlot(reply);
    }
    // A successful commit adds its own confirmation after the envelope.
    FUZZ_CHECK(g_messages <= 1);
    // Every path deletes its reply later; do it now so nothing piles up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    userMgr::instance()->clearUser();
    return 0;
}

// "config/userConfig.json" is a file the user (or anything else) can edit.
// configMgr::load reads arbitrary contents from it. Properties: no crash;
// every read of a key answers; a setting stored after loading survives a
// save and a fresh load with the other settings unchanged.
#include "core/configMgr.h"
#include "fuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <unistd.h>

namespace {
const char *const kKeys[] = { "quality", "fps", "delayTime", "drawMouse", "mouseFollow", "suspension" };
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The loader reads relative to the working directory.
    // Memory-backed when possible: every input is written and read twice.
    const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + "/pelmar-fuzz-config-XXXXXX");
    QDir(dir.path()).mkdir("config");
    if (chdir(dir.path().toLocal8Bit().constData()) != 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile file(configMgr::filePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    configMgr *config = configMgr::instance();
    config->load();
    for (const char *key : kKeys) {
        (void)config->getInt(key, 0);
        (void)config->getBool(key, false);
    }
    const QJsonObject before = QJsonObject::fromVariantMap(config->values);

    config->setValue("quality", 1);
    config->load();
    FUZZ_CHECK(config->getInt("quality", -1) == 1);
    QJsonObject expected = before;
    expected.insert("quality", 1);
    FUZZ_CHECK(QJsonObject::fromVariantMap(config->values) == expected);
    return 0;
}

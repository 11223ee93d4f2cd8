#include "core/qtTranslations.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool installQtTranslations(QCoreApplication *app)
{
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) || !app->installTranslator(translator)) {
        writeLog("qxdbg Qt translation qtbase_zh_CN not found in %s", folder.toUtf8().constData());
        delete translator;
        return false;
    }
    return true;
}

#include "core/qtTranslations.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installQtTranslations(QCoreApplication *app)
{
    // Dates, numbers and sizes in Qt's dialogs (the save dialog's file list)
    // read as the rest of the client does.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Compiled into the program where Qt has no folder on the user's machine
    // (the static Windows build), else Qt's own translations folder.
    const QString folder = QFile::exists(QStringLiteral(":/qt/translations/qtbase_zh_CN.qm"))
        ? QStringLiteral(":/qt/translations")
        : QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) || !app->installTranslator(translator)) {
        writeLog("qxdbg Qt translation qtbase_zh_CN not found in %s", folder.toUtf8().constData());
        delete translator;
        return false;
    }
    return true;
}

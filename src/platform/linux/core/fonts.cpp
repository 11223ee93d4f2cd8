/*
 * Registers one CJK font file with Qt and makes its first family stand in for two Windows font
 * names; without the file, no substitution is added.
 */
#include "platform/fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

void platformInstallFonts()
{
    const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
    if (id < 0)
        return;  // fontconfig's own fallback still finds some CJK font
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        return;
    for (const char *wanted : {"微软雅黑", "Microsoft YaHei"})
        QFont::insertSubstitution(QString::fromUtf8(wanted), families.first());
}

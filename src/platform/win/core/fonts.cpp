// On Windows the windows' font family ("微软雅黑", Microsoft YaHei) is the
// system's own. A system without it (an edition without the Chinese fonts,
// or Wine) gets the first installed family that writes Simplified Chinese
// in its place, as the Linux build does with its CJK font.
#include "platform/fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

void platformInstallFonts()
{
    const QFontDatabase fonts;
    const QStringList installed = fonts.families();
    const QString wanted[] = { QString::fromUtf8("微软雅黑"), QStringLiteral("Microsoft YaHei") };
    for (const QString &family : wanted) {
        if (installed.contains(family, Qt::CaseInsensitive))
            return;
    }
    const QStringList chinese = fonts.families(QFontDatabase::SimplifiedChinese);
    if (chinese.isEmpty())
        return; // the system's font fallback still finds what it can
    for (const QString &family : wanted)
        QFont::insertSubstitution(family, chinese.first());
}

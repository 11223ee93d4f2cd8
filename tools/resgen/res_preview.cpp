// Saves mock-ups of the client's windows, built from the widget kit and the
// res/ pictures by the windows' layout rules, as PNG files on a grey backdrop,
// to look at the pictures together. They are not the windows themselves.
//
// Usage: pelmar_res_preview <out-dir>   (working directory: the one holding res/)

#include "mockups.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <cstdio>

namespace {

QString g_out;

void save(QWidget *w)
{
    const QString name = w->objectName();
    w->show();
    QApplication::processEvents();
    const QPixmap shot = w->grab();
    QImage sheet(shot.width() + 40, shot.height() + 40, QImage::Format_RGB32);
    sheet.fill(QColor(0x8a, 0x94, 0xa3));
    QPainter p(&sheet);
    p.drawPixmap(20, 20, shot);
    p.end();
    const QString path = g_out + "/" + name + ".png";
    if (!sheet.save(path))
        std::fprintf(stderr, "res_preview: cannot write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmar_res_preview <out-dir>\n");
        return 2;
    }
    const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
    if (id >= 0) {
        for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
            if (!family.contains("Mono"))
                QApplication::setFont(QFont(family, 9));
        }
    }
    g_out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(g_out);

    using namespace mockups;
    save(loginMock(false).get());
    save(loginMock(true).get());
    save(mainMock(1).get());
    save(mainMock(0).get());
    for (int picture = 1; picture <= 7; ++picture)
        save(wizardMock(picture, picture >= 5).get());
    save(netInfoMock(false).get());
    save(netInfoMock(true).get());
    save(commitMock().get());
    save(fileListMock().get());
    save(downloadMock().get());
    save(cmdMock().get());
    save(galleryMock().get());
    return 0;
}

// res/ against its list, pictures named by the window code, and the login
// window laid out from the pictures by its layout rules.

#include "mockups.h"
#include "ui/widgets/baseWnd.h"
#include "widgetsTestSupport.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QtTest>

using namespace widgetsTest;

namespace {

// One row of the table in res/README.md. A row can stand for several files of equal size, one per
// suffix, each named base + suffix + ".png".
struct Listed
{
    QString base;
    QSize size;
    // An empty string stands for the normal picture, which has no suffix.
    QStringList suffixes;
};

QList<Listed> readList()
{
    QList<Listed> list;
    // The path is relative, so the working directory must contain res/. If the file can't be
    // opened the list stays empty, which the caller notices by its check on the number of rows.
    QFile f("res/README.md");
    if (!f.open(QIODevice::ReadOnly))
        return list;
    // Matches rows such as "| `res/a` | 40 × 20 | .png, _hover |", capturing the base, width,
    // height and suffix list. Headings and other lines don't match and are skipped, so a row
    // written in another form drops out of the list, and its pictures then count as unlisted.
    const QRegularExpression row(QStringLiteral("^\\| `(res/[^`]+)` \\| (\\d+) × (\\d+) \\| ([^|]+) \\|"));
    for (const QString &line : QString::fromUtf8(f.readAll()).split('\n')) {
        const QRegularExpressionMatch m = row.match(line);
        if (!m.hasMatch())
            continue;
        Listed e { m.captured(1), QSize(m.captured(2).toInt(), m.captured(3).toInt()), {} };
        for (QString s : m.captured(4).split(',')) {
            s = s.trimmed();
            // The table writes the normal picture as ".png". It becomes an empty suffix because
            // the extension is appended to each name later; "_hover" stays as it is.
            e.suffixes << (s == ".png" ? QString() : s);
        }
        list << e;
    }
    return list;
}

// Named children of `panel` that are not hidden, in panel coordinates.
QList<QPair<QString, QRect>> controls(QWidget *panel)
{
    QList<QPair<QString, QRect>> out;
    // geometry() is relative to the parent, so direct children alone give rectangles in panel
    // coordinates. isHidden() is used because isVisible() would be false for each child while the
    // window itself has not been shown.
    for (QWidget *w : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!w->objectName().isEmpty() && !w->isHidden())
            out << qMakePair(w->objectName(), w->geometry());
    }
    return out;
}

void saveScreen(QWidget *w)
{
    const QString dir = QStringLiteral(PELMAR_BINARY_DIR "/tests/screens");
    QDir().mkpath(dir);
    w->show();
    QApplication::processEvents();
    // The file is named after the object name, so two windows sharing a name would overwrite each
    // other's picture.
    QVERIFY(w->grab().save(dir + "/" + w->objectName() + ".png"));
}

} // namespace

class TestResPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(linkProjectRes());
        // If the font can't be loaded the id is -1, the family list is empty and the default font
        // stays in use. Otherwise the families with "Mono" in their name are skipped.
        const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
        for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
            if (!family.contains("Mono"))
                QApplication::setFont(QFont(family, 9));
        }
    }

    void everyListedPictureHasItsSize()
    {
        const QList<Listed> list = readList();
        // Guards against an empty pass: with no rows the loops below would check nothing.
        QVERIFY2(list.size() > 60, "res/README.md lists the pictures");
        QSet<QString> listedFiles;
        for (const Listed &e : list) {
            for (const QString &suffix : e.suffixes) {
                const QString file = e.base + suffix + ".png";
                // Collected for the reverse check below. Both sides write paths as "res/...",
                // because the directory iterator starts at the relative "res", so plain string
                // comparison works.
                listedFiles << file;
                QImageReader reader(file);
                QVERIFY2(reader.canRead(), qPrintable(file));
                QCOMPARE(reader.size(), e.size);
            }
        }
        // And nothing unlisted lies in res/.
        QDirIterator it("res", { "*.png" }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QVERIFY2(listedFiles.contains(file), qPrintable(file + " is not in res/README.md"));
        }
    }

    void picturesNamedInTheCodeExist()
    {
        // Literal picture paths of the widgets and windows; a base path without
        // ".png" must have its normal picture.
        const QRegularExpression literal(QStringLiteral("\"(res/[A-Za-z0-9_/]+(?:\\.png)?)\""));
        // The closing quote must follow the path directly, so a literal with another extension or
        // with a format placeholder is not matched.
        int found = 0;
        for (const char *folder : { "/src/ui/widgets", "/src/ui/windows" }) {
            QDirIterator it(QStringLiteral(PELMAR_SOURCE_DIR) + folder, { "*.cpp", "*.h" }, QDir::Files,
                QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QString source = QString::fromUtf8(f.readAll());
                auto m = literal.globalMatch(source);
                while (m.hasNext()) {
                    QString path = m.next().captured(1);
                    // Such a literal names a folder, so there is no file to look for.
                    if (path.endsWith('/'))
                        continue; // a prefix completed at run time
                    if (!path.endsWith(".png"))
                        path += ".png";
                    ++found;
                    // The sources are found through the absolute source folder, but the picture
                    // paths are checked relative to the working directory, the form in which the
                    // code names them.
                    QVERIFY2(QFile::exists(path), qPrintable(path + " named in " + f.fileName()));
                }
            }
        }
        QVERIFY(found >= 8); // at least the pager's own pictures
    }

    void loginLayoutFits_data()
    {
        QTest::addColumn<bool>("qrPanel");
        QTest::newRow("password panel") << false;
        QTest::newRow("QR panel") << true;
    }

    void loginLayoutFits()
    {
        QFETCH(bool, qrPanel);
        std::unique_ptr<QWidget> w = mockups::loginMock(qrPanel);
        QWidget *panel = w->findChild<QWidget *>(qrPanel ? "qrPanel" : "normalPanel");
        QVERIFY(panel);
        // The rectangle starts at (0, 0) because it is compared in panel coordinates. Once the
        // panel is known to fill the content exactly, a control's position in the panel is also
        // its position in the content.
        const QRect content(QPoint(0, 0), static_cast<baseWnd *>(w.get())->contentSize());
        QCOMPARE(panel->geometry(), content);

        const auto items = controls(panel);
        QVERIFY2(items.size() >= (qrPanel ? 6 : 14), qPrintable(QString::number(items.size())));
        for (int i = 0; i < items.size(); ++i) {
            const QRect r = items[i].second;
            // An empty rectangle is reported as a missing picture, and has to be caught first: it
            // overlaps nothing, so the pair check below would let it through.
            QVERIFY2(!r.isEmpty(), qPrintable(items[i].first + " has no picture"));
            QVERIFY2(content.contains(r), qPrintable(items[i].first + " leaves the window"));
            QVERIFY2(r.top() >= 85, qPrintable(items[i].first + " lies in the title strip"));
            // Starting at i + 1 tests each pair once. The exception for the QR frame therefore
            // relies on qrFrame coming before qrCode among the panel's children.
            for (int j = i + 1; j < items.size(); ++j) {
                if (items[i].first == "qrFrame" && items[j].first == "qrCode")
                    continue; // the frame lies behind the code on purpose
                QVERIFY2(!r.intersects(items[j].second),
                    qPrintable(items[i].first + " overlaps " + items[j].first));
            }
        }
        // Title bar buttons stay in the strip, clear of each other.
        QWidget *close = w->findChild<QWidget *>("close");
        QWidget *min = w->findChild<QWidget *>("min");
        // bottom() is the last row inside the rectangle, so a button may reach row 84, while the
        // controls above start at row 85 or lower.
        QVERIFY(close->geometry().bottom() < 85 && !close->geometry().intersects(min->geometry()));
        saveScreen(w.get());
    }

    void screenshotsOfTheOtherWindows()
    {
        // For people to look at; each must at least have its picture size.
        std::unique_ptr<QWidget> windows[] = { mockups::mainMock(1), mockups::mainMock(0),
            mockups::wizardMock(1, false), mockups::wizardMock(5, true), mockups::netInfoMock(false),
            mockups::netInfoMock(true), mockups::commitMock(), mockups::galleryMock() };
        // The array owns the windows, so they all exist until the test ends. Each must be a
        // baseWnd, since the cast is not checked.
        for (auto &w : windows) {
            QVERIFY(!static_cast<baseWnd *>(w.get())->contentSize().isEmpty());
            saveScreen(w.get());
        }
    }
};

QTEST_MAIN(TestResPictures)
#include "test_res_pictures.moc"

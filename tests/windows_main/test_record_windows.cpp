// The evidence record windows: the record page with its pager, the commit
// window, the file list with its save dialog and the download window; the
// service cases run against the stand-in with real recordings on disk.
#include "faultHttpPeer.h"
#include "windowsMainSupport.h"

#include "ui/widgets/cButton.h"
#include "ui/widgets/cEditBox.h"
#include "ui/widgets/cLabel.h"
#include "ui/widgets/cPageBtns.h"
#include "ui/widgets/cTextEdit.h"
#include "ui/windows/main/tidecastUI.h"
#include "ui/windows/record/tidecastRecord.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <QTableWidget>

namespace {
const char *const kDetailPath = "/vqa/saveEvidence/s_getVideoFileDetailRequest";
const char *const kCommitPath = "/vqa/saveEvidence/s_saveVideoRequest";
const char *const kDownloadPath = "/vqa/downloadVideo";
// Base of the generated file names: a case adds an index to it, so each name is distinct and keeps
// its ten digits, even at the hundred-thousandth file (1552024000 + 99999 = 1552123999).
const qint64 kFirstSecond = 1552024000;

// Builds n records named 20_3_1552024000.flv, 20_3_1552024001.flv and so on. As no two names are
// equal, a name found in a table row proves which list entry it came from; n = 0 gives an empty
// list.
QVariantList records(int n)
{
    QVariantList out;
    for (int i = 0; i < n; ++i)
        out << winRecord(QString("20_3_%1.flv").arg(kFirstSecond + i));
    return out;
}
} // namespace

class TestRecordWindows : public QObject
{
    Q_OBJECT

    WinSet w;
    // Started in initTestCase and stopped in cleanupTestCase. The recordings and the captured
    // requests live here; init() clears the requests but leaves the recordings.
    NetStandin standin;

    tidecastRecord *page() { return w.main->shell()->recordPage(); }
    QTableWidget *table() { return page()->table(); }
    cPageBtns *pager() { return page()->pager(); }
    // Puts a list on the page without asking the service: the page takes it from videoFileList
    // when the event comes, so the list has to be stored first. Callers look at the table right
    // after this returns. The recorded events are cleared last, so a case counts just what it
    // causes itself.
    void show(const QVariantList &list)
    {
        userMgr::instance()->videoFileList = list;
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_FILE_LIST);
        w.events->events.clear();
    }
    // Gives an empty string for a row without a name cell, so a comparison fails instead of
    // following a null pointer.
    QString nameInRow(int row)
    {
        QWidget *cell = table()->cellWidget(row, 0);
        cLabel *label = cell ? cell->findChild<cLabel *>() : nullptr;
        return label ? label->text() : QString();
    }
    // Finds the button by its place among the cell's children: 0 is commit, 1 is download. An
    // index beyond the buttons, or an empty row, gives a null pointer.
    cButton *actionInRow(int row, int which)
    {
        QWidget *cell = table()->cellWidget(row, 3);
        return cell ? cell->findChildren<cButton *>().value(which) : nullptr;
    }
    // Counts the rows that have a name cell, because the table keeps its 11 rows whatever the list
    // holds and rowCount() says nothing about the records shown.
    int filledRows()
    {
        int n = 0;
        for (int r = 0; r < table()->rowCount(); ++r)
            n += table()->cellWidget(r, 0) ? 1 : 0;
        return n;
    }
    // The model behind the file list: column 0 holds the name, column 1 the size, and column 2 is
    // where the download button is clicked.
    QAbstractItemModel *files() { return w.fileList->table()->model(); }
    // A user's click on the download button of the file list's row `row`,
    // scrolled into view first as the user would.
    void clickDownload(int row)
    {
        QTableView *view = w.fileList->table();
        view->scrollTo(files()->index(row, 2));
        // The button is addressed as a rectangle in the viewport and not as a widget, so it must
        // be asked for after scrolling, which moves the row.
        const QRect button = w.fileList->downloadButtonRect(row);
        // A failing check returns from this helper but not from the case that called it; the case
        // is marked as failed and runs on.
        QVERIFY(!button.isEmpty());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    }
    // A recording of user 42 as the live server would have stored it.
    void makeRecording(const QString &videoName, int bytes)
    {
        QFile f(standin.recordDir() + "/" + videoName + ".flv");
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray data("FLV\x01\x01", 5);
        // Pads the five leading bytes to exactly the size asked for, so 300000 means 5 + 299995.
        // The size comes out right from 5 bytes upwards; saveDialog compares it with that of the
        // downloaded file.
        data += QByteArray(bytes - data.size(), '\x5a');
        f.write(data);
    }

private slots:
    void initTestCase()
    {
        w = winCreateWindows();
        QVERIFY(standin.start(qEnvironmentVariable("PELMAR_TEST_WORK") + "/standin"));
        netMgr::instance()->login("13800138000", "pelmar123", 1, "123456");
        // The login is answered later, through the event loop. User 42 is why the recordings this
        // session should see have names that begin with 42_3_.
        QVERIFY(winWaitFor([] { return userMgr::instance()->userId == 42; }));
        w.main->shell()->showPage(tidecastUI::PageRecord);
        // Lets the list that belongs to showing the page arrive here, so that it does not land in
        // the middle of a later case. The result is not checked, so a timeout does not fail the
        // set-up.
        winWaitFor([&] { return w.events->count(WND_EVENT_TYPE_FILE_LIST) == 1; });
    }

    void init()
    {
        // Late events and answers of the previous case are let in first and thrown away below;
        // clearing before the wait would leave them to be counted in the next case.
        QTest::qWait(30);
        standin.clearRequests();
        NetMessageRecorder::instance()->messages.clear();
        w.events->events.clear();
        // The hooks set by the cases capture local variables by reference, and those are gone once
        // the case has returned.
        setSavePathHook(nullptr);
        // The folder chosen in one saveDialog row would otherwise be offered in the next, where
        // the desktop or home folder is expected.
        forgetSaveFolder();
    }

    void layout()
    {
        QCOMPARE(page()->size(), QSize(810, 470));
        QCOMPARE(table()->geometry(), QRect(20, 30, 775, 370));
        // The page size on which all the row and page numbers of the other cases rest.
        QCOMPARE(table()->rowCount(), 11);
        QCOMPARE(table()->columnCount(), 4);
        // The columns add up to 770 pixels, which stays within the table's width of 775.
        const int widths[] = { 240, 190, 190, 150 };
        for (int c = 0; c < 4; ++c)
            QCOMPARE(table()->columnWidth(c), widths[c]);
        QCOMPARE(pager()->pos(), QPoint(100, 410));
        // A full page fits without scrolling.
        QVERIFY(table()->horizontalHeader()->height() + 11 * table()->rowHeight(0) <= 370);
    }

    void pages_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("rows");
        // Place in the whole list of the record in the page's first row; the -1 of the empty case
        // is not used, as there are no rows to compare.
        QTest::addColumn<int>("firstIndex");
        // An empty list still counts as one page.
        QTest::newRow("none") << 0 << 1 << 1 << 0 << -1;
        QTest::newRow("eleven") << 11 << 1 << 1 << 11 << 0;
        QTest::newRow("twelve, page 1") << 12 << 2 << 1 << 11 << 0;
        QTest::newRow("twelve, page 2") << 12 << 2 << 2 << 1 << 11;
        // Page 1 takes the records 0 to 10, which leaves 15 - 11 = 4 for page 2, starting at index
        // 11.
        QTest::newRow("fifteen, page 2") << 15 << 2 << 2 << 4 << 11;
    }
    void pages()
    {
        QFETCH(int, records);
        QFETCH(int, pages);
        QFETCH(int, page);
        QFETCH(int, rows);
        QFETCH(int, firstIndex);
        // The scope operator is needed because the fetched number of the same name hides the
        // function.
        show(::records(records));
        QCOMPARE(pager()->pageCount(), pages);
        QCOMPARE(pager()->currentPage(), 1);
        if (page != 1) {
            pager()->goToPage(page, true);
            QCOMPARE(pager()->currentPage(), page);
        }
        QCOMPARE(filledRows(), rows);
        for (int r = 0; r < rows; ++r) {
            const QVariantMap rec = userMgr::instance()->videoFileList.at(firstIndex + r).toMap();
            QCOMPARE(nameInRow(r), rec.value("fileName").toString());
            QCOMPARE(table()->item(r, 1)->text(), rec.value("optTime").toString());
            QCOMPARE(table()->item(r, 2)->text(), rec.value("day").toString());
            // The buttons carry the index in the whole list and not the row on the page: on page
            // 2, row 0 must say 11. A row number here would make page 2 act on the records of page
            // 1.
            QCOMPARE(actionInRow(r, 0)->objectName(), QString::number(firstIndex + r));
            QCOMPARE(actionInRow(r, 1)->objectName(), QString::number(firstIndex + r));
        }
        // Rows past the last record must be emptied again: going from page 1 of twelve records to
        // page 2 leaves one row filled and has to clear ten.
        for (int r = rows; r < table()->rowCount(); ++r) {
            QVERIFY(!table()->cellWidget(r, 0));
            QVERIFY(!table()->item(r, 1));
        }
        // A new list always starts again on page 1.
        show(::records(records));
        QCOMPARE(pager()->currentPage(), 1);
    }

    void recordListFromTheService()
    {
        // Fifteen recordings of user 42 and one of someone else.
        for (int i = 0; i < 15; ++i)
            makeRecording(QString("42_3_%1").arg(kFirstSecond + i), 2000 + i);
        // A recording of user 57, which must not appear among the fifteen counted below.
        makeRecording(QString("57_3_%1").arg(kFirstSecond), 100);
        pager()->onClickBtnRefresh();
        // init() has cleared the recorder, so a count of 1 is the answer to this refresh.
        QVERIFY(winWaitFor([&] { return w.events->count(WND_EVENT_TYPE_FILE_LIST) == 1; }));
        QCOMPARE(userMgr::instance()->videoFileList.size(), 15);
        QCOMPARE(pager()->pageCount(), 2);
        QCOMPARE(filledRows(), 11);
        // Checks the prefix and not a full name, so the order in which the service lists the files
        // stays open.
        QVERIFY(nameInRow(0).startsWith("42_3_"));
        QVERIFY(!table()->item(0, 2)->text().isEmpty());
    }

    // A long list is held only while its page is shown: leaving the page
    // lets it go, a list that comes while the page is away is not kept, and
    // coming back asks the service again.
    void leavingThePageLetsTheListGo()
    {
        tidecastUI *shell = w.main->shell();
        show(records(30));
        pager()->goToPage(2, true);
        // Page 2 of thirty records is full too, with the indexes 11 to 21, so the zero below shows
        // that the rows really were cleared.
        QCOMPARE(filledRows(), 11);

        winClick(shell->leftButtons().at(tidecastUI::PageCap));
        QCOMPARE(shell->currentPage(), int(tidecastUI::PageCap));
        QVERIFY(userMgr::instance()->videoFileList.isEmpty());
        QCOMPARE(filledRows(), 0);
        QCOMPARE(pager()->pageCount(), 1);

        // Stores a list and sends its event while another page is shown; both the session's list
        // and the table must end up empty.
        show(records(30));
        QVERIFY(userMgr::instance()->videoFileList.isEmpty());
        QCOMPARE(filledRows(), 0);

        winClick(shell->leftButtons().at(tidecastUI::PageRecord));
        QVERIFY(winWaitFor([&] { return w.events->count(WND_EVENT_TYPE_FILE_LIST) == 1; }));
        QCOMPARE(shell->currentPage(), int(tidecastUI::PageRecord));
        // The length depends on the recordings on disk at this point, so the expected rows are
        // worked out from the answer, with one page of 11 as the limit.
        QCOMPARE(filledRows(), std::min(userMgr::instance()->videoFileList.size(), 11));
    }

    void failingListLeavesThePageAsItWas()
    {
        show(records(12));
        pager()->goToPage(2, true);
        const QString token = userMgr::instance()->token;
        // Makes the service refuse the refresh, which shows up as a message box and not as a list
        // event.
        userMgr::instance()->token = "not-a-session";
        pager()->onClickBtnRefresh();
        QVERIFY(winWaitFor([&] { return !NetMessageRecorder::instance()->messages.isEmpty(); }));
        // Put back before the comparisons, because a failing comparison returns at once and would
        // leave the later cases with the bad token.
        userMgr::instance()->token = token;
        QCOMPARE(w.events->count(WND_EVENT_TYPE_FILE_LIST), 0);
        QCOMPARE(userMgr::instance()->videoFileList.size(), 12);
        QCOMPARE(pager()->currentPage(), 2);
        // Still page 2 of twelve records: 12 - 11 = 1 row.
        QCOMPARE(filledRows(), 1);
    }

    void clickingANameListsItsFiles_data()
    {
        QTest::addColumn<int>("which"); // -1: the name, 1: the download button
        QTest::newRow("name") << -1;
        QTest::newRow("download button") << 1;
    }
    void clickingANameListsItsFiles()
    {
        QFETCH(int, which);
        // The second record is the one clicked, so a handler that took the first entry whatever
        // the row would ask for the wrong name. Recordings up to 42_3_1552024014 were put on disk
        // by recordListFromTheService; this case makes none.
        show({ winRecord("20_3_1552024000.flv"), winRecord("42_3_1552024003.flv") });
        QWidget *target = which < 0 ? static_cast<QWidget *>(table()->cellWidget(1, 0)->findChild<cLabel *>())
                                    : actionInRow(1, which);
        QVERIFY(target);
        if (which < 0)
            QTest::mouseClick(target, Qt::LeftButton);
        else
            winClick(target);
        QVERIFY(winWaitFor([&] { return standin.requestsTo(kDetailPath).size() == 1; }));
        const QJsonObject body
            = QJsonDocument::fromJson(netCapturedBody(standin.requestsTo(kDetailPath).first())).object();
        // The request names the recording without .flv, while the file that comes back in the list
        // has the ending.
        QCOMPARE(body.value("videoName").toString(), QString("42_3_1552024003"));
        QVERIFY(winWaitFor([&] { return w.fileList->isVisible(); }));
        // The window that has just opened becomes the parent for the message boxes and dialogs
        // that follow.
        QCOMPARE(userMgr::instance()->dialogParent, static_cast<QWidget *>(w.fileList));
        QCOMPARE(files()->rowCount(), 1);
        QCOMPARE(files()->index(0, 0).data().toString(), QString("42_3_1552024003.flv"));
        QVERIFY(!files()->index(0, 1).data().toString().isEmpty());
        winClick(winChild<QWidget>(w.fileList, "closeBtn"));
        QVERIFY(!w.fileList->isVisible());
    }

    void aRowNoLongerInTheListDoesNothing()
    {
        show(records(3));
        cButton *commit = actionInRow(2, 0);
        cButton *download = actionInRow(2, 1);
        // The session's list shrank under the table.
        userMgr::instance()->videoFileList = records(1);
        winClick(commit);
        winClick(download);
        QTest::qWait(200);
        QCOMPARE(w.events->types(), QVector<int>());
        QCOMPARE(standin.requestsTo(kDetailPath).size(), 0);
        // With an empty list even index 0 is out of range.
        userMgr::instance()->videoFileList.clear();
        winClick(actionInRow(0, 0));
        QCOMPARE(w.events->events.size(), 0);
    }

    void commit()
    {
        show({ winRecord("20_3_1552024000.flv"), winRecord("42_3_1552024000.flv") });
        winClick(actionInRow(1, 0));
        QCOMPARE(w.events->types(), QVector<int>({ WND_EVENT_TYPE_SHOW_COMMIT }));
        QCOMPARE(QString::fromStdString(w.events->events.first().args.GetStringValue(0)),
            QString("42_3_1552024000.flv"));
        QVERIFY(w.commit->isVisible());
        QCOMPARE(w.commit->videoName(), QString("42_3_1552024000.flv"));

        cEditBox *title = w.commit->titleBox();
        cEditBox *description = w.commit->descriptionBox();
        QCOMPARE(description->text(), QString::fromUtf8("请输入存证说明")); // the grey hint
        NetMessageRecorder *boxes = NetMessageRecorder::instance();
        QWidget *commitBtn = winChild<QWidget>(w.commit, "commitBtn");

        // Nothing typed, then a title with the hint still in the description.
        winClick(commitBtn);
        // The emoji lies outside the 16-bit range and takes two QString units, so the request body
        // below also shows that such characters survive the conversion to JSON.
        title->setText(QString::fromUtf8("标题 😀"));
        winClick(commitBtn);
        // One message for each click, the title being checked first: with both boxes empty the
        // first click complains about the title alone.
        QCOMPARE(boxes->texts(),
            QStringList({ QString::fromUtf8("存证标题不能为空"), QString::fromUtf8("存证说明不能为空") }));
        QCOMPARE(boxes->messages.first().parent, static_cast<QWidget *>(w.commit));
        QTest::qWait(200);
        QCOMPARE(standin.requestsTo(kCommitPath).size(), 0);

        // Closing keeps the texts, also when reopened for another record.
        description->setText(QString::fromUtf8("说明\n第二行\t\x01"));
        winClick(winChild<QWidget>(w.commit, "closeBtn"));
        QVERIFY(!w.commit->isVisible());
        winClick(actionInRow(0, 0));
        QVERIFY(w.commit->isVisible());
        QCOMPARE(w.commit->videoName(), QString("20_3_1552024000.flv"));
        QCOMPARE(title->text(), QString::fromUtf8("标题 😀"));
        QCOMPARE(description->text(), QString::fromUtf8("说明\n第二行\t\x01"));

        // A record the service does not know: refused, window as it was.
        boxes->messages.clear();
        winClick(commitBtn);
        QVERIFY(winWaitFor([&] { return !boxes->messages.isEmpty(); }));
        QCOMPARE(standin.requestsTo(kCommitPath).size(), 1);
        QVERIFY(w.commit->isVisible());
        QCOMPARE(title->text(), QString::fromUtf8("标题 😀"));

        // The commit carries the record's file name as its video name.
        winClick(actionInRow(1, 0));
        winClick(commitBtn);
        // The refused commit was counted as well, so the second request is this one.
        QVERIFY(winWaitFor([&] { return standin.requestsTo(kCommitPath).size() == 2; }));
        const QJsonObject body
            = QJsonDocument::fromJson(netCapturedBody(standin.requestsTo(kCommitPath).last())).object();
        QCOMPARE(body.value("name").toString(), QString::fromUtf8("标题 😀"));
        QCOMPARE(body.value("description").toString(), QString::fromUtf8("说明\n第二行\t\x01"));
        QCOMPARE(body.value("videoName").toString(), QString("42_3_1552024000.flv"));

        // Committed (the service client's answer to a success): emptied,
        // the hint back, closed.
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_COMMIT);
        QVERIFY(!w.commit->isVisible());
        QVERIFY(title->text().isEmpty());
        QCOMPARE(description->text(), QString::fromUtf8("请输入存证说明"));
    }

    void typedHintIsNoDescription()
    {
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_COMMIT, CVarList().Add("42_3_1552024000.flv"));
        w.commit->titleBox()->setText("t");
        // The hint is recognised by its text, so typing the same words counts as leaving the
        // description empty.
        w.commit->descriptionBox()->setText(QString::fromUtf8("请输入存证说明"));
        winClick(winChild<QWidget>(w.commit, "commitBtn"));
        QCOMPARE(
            NetMessageRecorder::instance()->texts(), QStringList { QString::fromUtf8("存证说明不能为空") });
        // Empties and closes the window, so the title typed here does not stay for a later case.
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_COMMIT);
    }

    void saveDialog_data()
    {
        QTest::addColumn<QString>("serverName");
        // The name given to the file in the dialog; an empty one stands for a cancelled dialog.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("suggestedName");
        QTest::addColumn<bool>("desktopFolder"); // the user has a desktop folder
        QTest::newRow("cancelled") << "42_3_1552024001.flv" << QString() << "42_3_1552024001.flv" << true;
        QTest::newRow("saved") << "42_3_1552024001.flv"
                               << "saved.flv"
                               << "42_3_1552024001.flv" << true;
        // Just the last part of the server's name may be offered, so the file stays in the
        // suggested folder.
        QTest::newRow("a path from the server") << "../../.bashrc" << QString() << ".bashrc" << true;
        // The characters are dropped and not replaced: a, \x01, line break, b becomes ab.
        QTest::newRow("control characters") << "a\x01\nb.flv" << QString() << "ab.flv" << true;
        // Then the dialog starts at home, not in the working folder.
        QTest::newRow("no desktop folder")
            << "42_3_1552024001.flv" << QString() << "42_3_1552024001.flv" << false;
    }
    void saveDialog()
    {
        QFETCH(QString, serverName);
        QFETCH(QString, answer);
        QFETCH(QString, suggestedName);
        QFETCH(bool, desktopFolder);
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QVERIFY(!desktop.isEmpty());
        if (desktopFolder)
            QVERIFY(QDir().mkpath(desktop));
        else
            QVERIFY(QDir(desktop).removeRecursively());
        const QString folder = desktopFolder ? desktop : QDir::homePath();
        // Makes sure the folder comparison can tell the expected folder from the working folder;
        // if they were the same, it would pass either way.
        QVERIFY(folder != QDir::currentPath());
        makeRecording("42_3_1552024001", 300000);
        userMgr::instance()->videoFileDetails
            = { QVariantMap { { "fileName", serverName }, { "fileSize", "1MB" } } };
        // A value that must be overwritten, also on cancel, where the path has to end up empty.
        userMgr::instance()->downloadPath = "before";
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_FILE_LIST);
        QStringList asked;
        const QString target
            = answer.isEmpty() ? QString() : qEnvironmentVariable("PELMAR_TEST_WORK") + "/" + answer;
        // Stands in for the file dialog and returns the path the user would have picked. A wrong
        // parent is added to the list, which then fails the comparison below; QCOMPARE cannot be
        // used in here, as it returns without a value.
        setSavePathHook(
            [&](QWidget *parent, const QString &caption, const QString &suggested, const QString &filter) {
                asked << caption << suggested << filter;
                if (parent != w.fileList)
                    asked << "wrong parent";
                return target;
            });
        clickDownload(0);
        QCOMPARE(
            asked, QStringList({ QString::fromUtf8("保存文件"), folder + "/" + suggestedName, "(*.flv)" }));
        QCOMPARE(userMgr::instance()->downloadPath, target);
        if (target.isEmpty()) {
            // Gives a download started by mistake time to show itself.
            QTest::qWait(200);
            QCOMPARE(w.events->count(WND_EVENT_TYPE_SHOW_DOWNLOAD), 0);
            QVERIFY(!w.download->isVisible());
            return;
        }
        // The download runs: window, progress, end.
        QVERIFY(winWaitFor([&] { return w.events->count(WND_EVENT_TYPE_HIDE_DOWNLOAD) == 1; }));
        QCOMPARE(w.events->count(WND_EVENT_TYPE_SHOW_DOWNLOAD), 1);
        QVERIFY(!w.download->isVisible());
        QCOMPARE(QFileInfo(target).size(), 300000);
        QCOMPARE(standin.requestsTo(kDownloadPath).size(), 1);
        // The next file is offered in the folder chosen.
        asked.clear();
        setSavePathHook([&](QWidget *, const QString &, const QString &suggested, const QString &) {
            asked << suggested;
            return QString();
        });
        clickDownload(0);
        // The folder is remembered but the name is not: the suggestion has the server's name
        // again, not saved.flv.
        QCOMPARE(asked, QStringList { QFileInfo(target).absolutePath() + "/" + suggestedName });
        winClick(winChild<QWidget>(w.fileList, "closeBtn"));
    }

    // A recording with 100,000 files: the list arrives from the service and
    // is on screen within 2 s, costs less than 100 MB, and the download
    // button of its last row works like that of its first.
    void aHundredThousandFiles()
    {
        const int n = 100000;
        QByteArray reply = "{\"code\":0,\"des\":\"\",\"data\":[";
        for (int i = 0; i < n; ++i) {
            // A comma goes before each entry but the first. An entry takes 57 bytes, so the whole
            // reply is about 5.7 MB.
            reply += (i ? ",{\"fileName\":\"42_3_" : "{\"fileName\":\"42_3_")
                + QByteArray::number(kFirstSecond + i) + ".flv\",\"fileSize\":\"958.0 KB\"}";
        }
        reply += "]}";
        FaultHttpPeer::Behaviour answer;
        answer.body = reply;
        FaultHttpPeer peer({ answer });
        const QByteArray serviceBase = qgetenv("PELMAR_API_BASE");
        qputenv("PELMAR_API_BASE", peer.base().toUtf8());
        struct Restore
        {
            QByteArray base;
            ~Restore() { qputenv("PELMAR_API_BASE", base); }
        } restore { serviceBase };

        long peakKb = faultProc::rssKb();
        // Measured after the reply was built and handed to the peer, which runs in the same
        // process, so those copies do not count as growth.
        const long baseKb = peakKb;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peakKb = std::max(peakKb, faultProc::rssKb()); });
        // The timer fires only while the event loop runs, so a peak inside one long call can be
        // missed; the memory is read once more after painting for that reason.
        sampler.start(10);
        QElapsedTimer clock;
        clock.start();
        netMgr::instance()->getVideoFileDetail("42_3_1552024000");
        // Waits far longer than the 2 s allowed, so a slow run still gets to report its figures.
        QVERIFY(winWaitFor([&] { return w.fileList->isVisible() && files()->rowCount() == n; }, 20000));
        // Paints at once instead of queueing it, so the time taken below includes the drawing.
        w.fileList->repaint();
        const qint64 shownMs = clock.elapsed();
        peakKb = std::max(peakKb, faultProc::rssKb());
        qInfo("%d files: %lld ms from the request to the painted window (a %d-byte reply); resident memory "
              "grew by %ld KiB at most",
            n, shownMs, int(reply.size()), peakKb - baseKb);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // Sanitizers multiply both figures; there they are only reported.
        QVERIFY2(shownMs < 2000, qPrintable(QString("%1 ms").arg(shownMs)));
        // The figures are in KiB, so the limit is 102400.
        QVERIFY2(peakKb - baseKb < 100 * 1024, qPrintable(QString("%1 KiB").arg(peakKb - baseKb)));
#endif
        QCOMPARE(
            files()->index(n - 1, 0).data().toString(), QString("42_3_%1.flv").arg(kFirstSecond + n - 1));

        QStringList asked;
        setSavePathHook([&](QWidget *, const QString &, const QString &suggested, const QString &) {
            asked << QFileInfo(suggested).fileName();
            return QString(); // cancelled
        });
        // The last row comes first, so the click on row 0 has to scroll all the way back; each
        // click must still find the button of its own row.
        clickDownload(n - 1);
        clickDownload(0);
        QCOMPARE(asked,
            QStringList({ QString("42_3_%1.flv").arg(kFirstSecond + n - 1),
                QString("42_3_%1.flv").arg(kFirstSecond) }));
        winClick(winChild<QWidget>(w.fileList, "closeBtn"));
    }

    // The download window's close button cancels a download that hangs:
    // the window goes, no message, and the file saved there before stays.
    void cancelButtonEndsTheDownload()
    {
        FaultHttpPeer::Behaviour stalled;
        stalled.kind = FaultHttpPeer::Kind::StallBody;
        stalled.body = "FLV\x01\x01 and then nothing";
        // Announces far more than the body holds, so the client goes on waiting for the rest and
        // the download is still open when the button is clicked.
        stalled.announcedBytes = 100000;
        FaultHttpPeer peer({ stalled });
        const QByteArray serviceBase = qgetenv("PELMAR_API_BASE");
        qputenv("PELMAR_API_BASE", peer.base().toUtf8());
        struct Restore
        {
            QByteArray base;
            ~Restore() { qputenv("PELMAR_API_BASE", base); }
        } restore { serviceBase };

        QTemporaryDir dir;
        const QString target = dir.path() + "/42_3_1552024000.flv";
        {
            // The inner block closes the file, which writes its content to disk before the
            // download starts.
            QFile earlier(target);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("FLV saved before");
        }
        // Set directly, in place of the path the save dialog would have stored.
        userMgr::instance()->downloadPath = target;
        NetMessageRecorder::instance()->messages.clear();
        netMgr::instance()->downloadVideo("42_3_1552024000.flv");
        QVERIFY(w.download->isVisible());
        // The cancel must hit a transfer that has begun; the pause after it gives the first bytes
        // time to reach the client.
        QVERIFY(winWaitFor([&] { return peer.bytesSent() > 0; }));
        QTest::qWait(200);
        winClick(winChild<QWidget>(w.download, "cancelBtn"));

        QVERIFY(!w.download->isVisible());
        QVERIFY(!netMgr::instance()->downloadInProgress());
        QCOMPARE(NetMessageRecorder::instance()->texts(), QStringList());
        // Hidden files are listed too, so a partial file left under a dotted name would fail the
        // case.
        QCOMPARE(
            QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "42_3_1552024000.flv" });
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("FLV saved before"));
    }

    void downloadProgress()
    {
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_DOWNLOAD, CVarList().Add("42_3_1552024000.flv"));
        QVERIFY(w.download->isVisible());
        QCOMPARE(userMgr::instance()->dialogParent, static_cast<QWidget *>(w.download));
        QProgressBar *bar = w.download->progressBar();
        QCOMPARE(bar->value(), 0);
        // Each pair is the number sent and the value the bar must show after it. Numbers outside 0
        // to 100 are ignored and not clamped: 101 after 55 leaves 55, and -9999 after 100 leaves
        // 100.
        const int steps[][2]
            = { { 10, 10 }, { -1, 10 }, { 55, 55 }, { 101, 55 }, { 100, 100 }, { -9999, 100 } };
        for (const auto &step : steps) {
            wndMgr::instance()->sendEvent(WND_EVENT_TYPE_DOWNLOAD_PROGRESS, CVarList().Add(step[0]));
            QCOMPARE(bar->value(), step[1]);
        }
        // A text where a number belongs leaves the bar alone too.
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_DOWNLOAD_PROGRESS, CVarList().Add("50"));
        QCOMPARE(bar->value(), 100);
        // A new download starts at 0.
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_DOWNLOAD, CVarList().Add("b.flv"));
        // The bar stood at 100 before this, so the zero proves the reset.
        QCOMPARE(bar->value(), 0);
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_DOWNLOAD);
        QVERIFY(!w.download->isVisible());
    }

    void longFileNamesWrap_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("lines");
        QTest::newRow("short") << "42_3_1552024000.flv" << 1;
        QTest::newRow("two lines") << QString(40, 'x') + ".flv" << 2;
        QTest::newRow("three lines") << QString(80, 'y') + ".flv" << 3;
        // Three lines are the limit; a longer name is shortened instead of getting a fourth.
        QTest::newRow("more than fits") << QString(400, 'z') + ".flv" << 3;
    }
    void longFileNamesWrap()
    {
        QFETCH(QString, name);
        QFETCH(int, lines);
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_DOWNLOAD, CVarList().Add(name.toStdString()));
        QLabel *label = w.download->fileLabel();
        // The lines are split by real line breaks in the label's text, so they can be counted and
        // measured one by one.
        const QStringList shown = label->text().split('\n');
        QCOMPARE(shown.size(), lines);
        const QFontMetrics metrics(label->font());
        for (const QString &line : shown)
            QVERIFY2(metrics.horizontalAdvance(line) <= label->width(), qPrintable(line));
        QVERIFY(label->height() >= lines * metrics.height());
        // Names of 44 and 84 characters must be complete once the breaks are taken out. The one of
        // 404 is cut, but its ending has to stay visible.
        if (name.size() < 100)
            QCOMPARE(shown.join(QString()), QString::fromUtf8("正在下载：") + name);
        else
            QVERIFY(shown.last().endsWith(".flv"));
        // The tool tip carries the full name, also where the label had to shorten it.
        QCOMPARE(label->toolTip(), QString::fromUtf8("正在下载：") + name);
        // The bar sits under the label, inside the window.
        QVERIFY(w.download->progressBar()->y() >= label->y() + label->height());
        QVERIFY(w.download->progressBar()->geometry().bottom() < w.download->contentSize().height());
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_DOWNLOAD);
    }

    void cleanupTestCase()
    {
        setSavePathHook(nullptr);
        standin.stop();
    }
};

QTEST_MAIN(TestRecordWindows)
#include "test_record_windows.moc"

// The pager bar and the countdown number.

#include "ui/widgets/cButton.h"
#include "ui/widgets/cEditBox.h"
#include "ui/widgets/cPageBtns.h"
#include "ui/widgets/cQWHTimimg.h"
#include "widgetsTestSupport.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using namespace widgetsTest;

namespace {

// The bar's navigation part as tokens: "first", "prev", page numbers (the
// checked one marked with '*'), "next", "last".
QString navigation(cPageBtns &bar)
{
    // Tokens come out in layout order. Widgets with other object names, such as the go box and the
    // labels, are passed over, so page 4 of 8 gives "first prev 2 3 *4 5 6 next last".
    QStringList tokens;
    QLayout *layout = bar.layout();
    for (int i = 0; i < layout->count(); ++i) {
        // Each layout item must hold a widget: for a spacer or a nested layout widget() returns
        // null, and the next line dereferences it.
        QWidget *w = layout->itemAt(i)->widget();
        const QString name = w->objectName();
        if (name == "page") {
            // The cast is unchecked, so the object name "page" must be kept for cButton widgets.
            cButton *b = static_cast<cButton *>(w);
            tokens << (b->isChecked() ? "*" : "") + b->text();
        } else if (name == "first" || name == "prev" || name == "next" || name == "last") {
            tokens << name;
        }
    }
    return tokens.join(' ');
}

// Declared ahead of its definition because labels() calls it. The default for text belongs here
// and must not be repeated at the definition.
QWidget *part(cPageBtns &bar, const QString &name, const QString &text = QString());

// Joins the three labels into one string such as "7/3". The results of part() are dereferenced
// without a check, so a bar lacking one of the labels crashes here instead of failing a
// comparison.
QString labels(cPageBtns &bar)
{
    return static_cast<QLabel *>(part(bar, "currentPage"))->text()
        + static_cast<QLabel *>(part(bar, "slash"))->text()
        + static_cast<QLabel *>(part(bar, "pageCount"))->text();
}

// The visible (current) widget of the bar with that object name.
QWidget *part(cPageBtns &bar, const QString &name, const QString &text)
{
    QLayout *layout = bar.layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *w = layout->itemAt(i)->widget();
        // The first match in layout order wins, and no match gives null. The cast is reached only
        // when a text was passed, so labels and the go box can be looked up by name alone, while a
        // text lookup must name a cButton.
        if (w->objectName() == name && (text.isEmpty() || static_cast<cButton *>(w)->text() == text))
            return w;
    }
    return nullptr;
}

// Sends a press and a release to the middle of the widget. A null widget fails the test here, but
// QVERIFY leaves just this helper, so the calling test runs on after the failure is recorded.
void click(QWidget *w)
{
    QVERIFY(w);
    const QPoint mid(w->width() / 2, w->height() / 2);
    sendMouse(w, QEvent::MouseButtonPress, mid, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, mid, Qt::LeftButton);
}

} // namespace

// Qt Test runs the private slots, and a slot X_data() supplies the rows for the slot X(), so the
// two names must stay in step. Each test builds its own bar or countdown, so no widget state
// passes from one test to the next.
class TestPagerCountdown : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other slots. If it fails, Qt Test runs none of them, so a missing res/ shows
    // up once here and not as a series of odd picture failures.
    void initTestCase() { QVERIFY(linkProjectRes()); }

    // Up to five pages are listed whole between "prev" and "next". Beyond that the bar shows five
    // numbers, with "first prev" when pages are hidden on the left and "next last" when pages are
    // hidden on the right.
    void pageWindow_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("expected");
        // With no pages the current page is still 1, so pageWindow() expects the labels to read
        // "1/0" and finds no page button.
        QTest::newRow("no pages") << 0 << 1 << "prev next";
        QTest::newRow("3 pages") << 3 << 2 << "prev 1 *2 3 next";
        QTest::newRow("5 pages, last") << 5 << 5 << "prev 1 2 3 4 *5 next";
        QTest::newRow("6 pages, page 3") << 6 << 3 << "1 2 *3 4 5 next last";
        QTest::newRow("6 pages, page 4") << 6 << 4 << "first prev 2 3 *4 5 6";
        QTest::newRow("8 pages, page 1") << 8 << 1 << "*1 2 3 4 5 next last";
        QTest::newRow("8 pages, page 4") << 8 << 4 << "first prev 2 3 *4 5 6 next last";
        // Centring on page 5 would show 3 to 7, but here the window is already the last five
        // pages, 4 to 8, with the current page second. Page 17 of 20 is the same case: 16 to 20,
        // not 15 to 19.
        QTest::newRow("8 pages, page 5") << 8 << 5 << "first prev 4 *5 6 7 8";
        QTest::newRow("20 pages, page 10") << 20 << 10 << "first prev 8 9 *10 11 12 next last";
        QTest::newRow("20 pages, page 17") << 20 << 17 << "first prev 16 *17 18 19 20";
    }

    void pageWindow()
    {
        QFETCH(int, count);
        QFETCH(int, page);
        QFETCH(QString, expected);
        cPageBtns bar;
        // The count goes first because setCurrentPage() drops a page beyond the count, as
        // pageCountBelowCurrentPage() shows.
        bar.setPageCount(count);
        bar.setCurrentPage(page);
        QCOMPARE(bar.currentPage(), page);
        QCOMPARE(navigation(bar), expected);
        QCOMPARE(labels(bar), QString("%1/%2").arg(page).arg(count));
        QVERIFY(part(bar, "goBox"));
        QVERIFY(part(bar, "go"));
        QVERIFY(part(bar, "refresh"));
    }

    void pageCountBelowCurrentPage()
    {
        cPageBtns bar;
        bar.setPageCount(10);
        bar.setCurrentPage(7);
        // Lowering the count does not pull the current page down: it stays 7 with 3 pages. None of
        // the buttons 1 to 3 is then the current one, so the expected navigation has no '*'.
        bar.setPageCount(3);
        QCOMPARE(bar.currentPage(), 7);
        QCOMPARE(labels(bar), QString("7/3"));
        QCOMPARE(navigation(bar), QString("prev 1 2 3 next"));
        // Nothing moves from here except a real page.
        QSignalSpy change(&bar, &cPageBtns::change);
        // One back from 7 would be 6, still beyond the 3 pages, so the click must not emit change.
        click(part(bar, "prev"));
        QCOMPARE(change.count(), 0);
        click(part(bar, "page", "2"));
        QCOMPARE(change.count(), 1);
        QCOMPARE(bar.currentPage(), 2);
        // Both 0 and 4 lie outside 1 to 3. The setter ignores them and keeps page 2, unlike the go
        // box, which moves a number outside the range to the nearer end.
        bar.setCurrentPage(0);
        bar.setCurrentPage(4);
        QCOMPARE(bar.currentPage(), 2);
    }

    // The part column is the object name of the widget to click, and changes is the number of
    // change signals that click must cause.
    void clicks_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("arg"); // page button text or go-box text
        QTest::addColumn<int>("newPage");
        QTest::addColumn<int>("changes");
        // Clicking the number of the current page is silent, whereas entering the current page in
        // the go box emits change once although the page stays the same.
        QTest::newRow("current page button") << 8 << 4 << "page"
                                             << "4" << 4 << 0;
        QTest::newRow("other page button") << 8 << 4 << "page"
                                           << "6" << 6 << 1;
        QTest::newRow("previous on page 1") << 3 << 1 << "prev"
                                            << "" << 1 << 0;
        QTest::newRow("next on the last page") << 3 << 3 << "next"
                                               << "" << 3 << 0;
        QTest::newRow("previous") << 3 << 3 << "prev"
                                  << "" << 2 << 1;
        QTest::newRow("next") << 8 << 1 << "next"
                              << "" << 2 << 1;
        QTest::newRow("first") << 8 << 6 << "first"
                               << "" << 1 << 1;
        QTest::newRow("last") << 8 << 1 << "last"
                              << "" << 8 << 1;
        QTest::newRow("go to 5") << 8 << 1 << "go"
                                 << "5" << 5 << 1;
        QTest::newRow("go to the current page") << 8 << 3 << "go"
                                                << "3" << 3 << 1;
        QTest::newRow("go to text") << 8 << 3 << "go"
                                    << "abc" << 3 << 0;
        // A number past either end goes to that end.
        QTest::newRow("go to 0") << 8 << 3 << "go"
                                 << "0" << 1 << 1;
        QTest::newRow("go past the end") << 8 << 3 << "go"
                                         << "9" << 8 << 1;
        QTest::newRow("go far past the end") << 8 << 3 << "go"
                                             << "999999" << 8 << 1;
        QTest::newRow("go with an empty box") << 8 << 3 << "go"
                                              << "" << 3 << 0;
    }

    void clicks()
    {
        QFETCH(int, count);
        QFETCH(int, page);
        QFETCH(QString, part);
        QFETCH(QString, arg);
        QFETCH(int, newPage);
        QFETCH(int, changes);

        cPageBtns bar;
        bar.setPageCount(count);
        bar.setCurrentPage(page);
        // The spies are created after the count and page are set, so signals from that preparation
        // cannot enter the counts.
        QSignalSpy change(&bar, &cPageBtns::change);
        QSignalSpy refresh(&bar, &cPageBtns::refresh);
        if (part == "go")
            bar.goBox()->setText(arg);
        // The fetched local named part hides the helper function, hence the "::". Only a page
        // button is searched by its text; for "go" the argument belongs in the box, and passing it
        // on would look for a go button labelled "5".
        QWidget *target = ::part(bar, part, part == "page" ? arg : QString());
        click(target);
        QCOMPARE(bar.currentPage(), newPage);
        QCOMPARE(change.count(), changes);
        QCOMPARE(refresh.count(), 0);
        QCOMPARE(labels(bar), QString("%1/%2").arg(newPage).arg(count));
        if (changes > 0)
            QCOMPARE(bar.goBox()->text(), QString()); // rebuilt: the box is empty again
        // The clicked widget may have been replaced: its deletion must be safe.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Without a running event loop, deferred deletions wait until they are flushed, so the
        // flush comes first. The layout is then walked again, and a bar that still held a deleted
        // button or had lost its checked page would fail here.
        QCOMPARE(navigation(bar).count('*'), 1);
    }

    void goBoxTakesDigitsOnly()
    {
        cPageBtns bar;
        bar.setPageCount(20);
        bar.setCurrentPage(1);
        QLineEdit *edit = bar.goBox()->lineEdit();
        edit->setFocus();
        // The text goes in as key events, so the input restriction of the line edit sees each
        // character. Of "a1-b2 .x" just 1 and 2 remain, and "go" then leads to page 12.
        QTest::keyClicks(edit, QStringLiteral("a1-b2 .x"));
        QCOMPARE(bar.goBox()->text(), QStringLiteral("12"));
        click(::part(bar, "go", QString()));
        QCOMPARE(bar.currentPage(), 12);
    }

    void refreshButton()
    {
        cPageBtns bar;
        bar.setPageCount(4);
        bar.setCurrentPage(2);
        QSignalSpy change(&bar, &cPageBtns::change);
        QSignalSpy refresh(&bar, &cPageBtns::refresh);
        // Capturing starts right before the click, so the exact comparison below covers the output
        // of the click and not that of building the bar.
        StdoutCapture out;
        click(part(bar, "refresh"));
        QCOMPARE(out.text(), QString("qxdbg onClickBtnRefresh\n"));
        QCOMPARE(refresh.count(), 1);
        QCOMPARE(change.count(), 0);
        QCOMPARE(bar.currentPage(), 2);
    }

    void goToPageWithoutNotify()
    {
        cPageBtns bar;
        bar.setPageCount(8);
        QSignalSpy change(&bar, &cPageBtns::change);
        // The second argument decides whether change is emitted; the page moves in both cases.
        bar.goToPage(7, false);
        QCOMPARE(bar.currentPage(), 7);
        QCOMPARE(change.count(), 0);
        bar.goToPage(2, true);
        QCOMPARE(change.count(), 1);
        // Despite its name this is the larger size: it is taken while the bar still has 8 pages
        // and shows a five-page window. With 3 pages there are fewer buttons, so the hint must
        // shrink.
        const QSize small = bar.sizeHint();
        bar.setPageCount(3);
        QVERIFY(bar.sizeHint().width() < small.width()); // the bar follows its contents
    }

    void countdownFromThree()
    {
        cQWHTimimg timing;
        timing.resize(200, 200);
        QSignalSpy finished(&timing, &cQWHTimimg::timingFinished);
        QElapsedTimer clock;
        timing.start(3);
        // Started after the countdown, so this clock runs slightly behind it. That is one reason
        // the lower bound for the end is 2900 ms and not a full 3000.
        clock.start();
        QCOMPARE(timing.currentCount(), 3);
        QVERIFY(timing.isRunning());

        // Sample in the middle of each second.
        const int expected[] = { 3, 2, 1 };
        // The samples fall at 500, 1500 and 2500 ms, where 3, 2 and 1 are due. Half a second of
        // room on both sides keeps a late timer from failing the test.
        for (int s = 0; s < 3; ++s) {
            // qWait() runs the event loop, which the countdown needs in order to tick; a plain
            // sleep would stop it.
            while (clock.elapsed() < s * 1000 + 500)
                QTest::qWait(10);
            QCOMPARE(timing.currentCount(), expected[s]);
            QCOMPARE(finished.count(), 0);
            timing.grab(); // painting at any moment is fine
        }
        // wait() succeeds only for a signal that arrives during the call. The loop has just
        // checked that none came earlier, so an early finish cannot turn into a confusing timeout.
        QVERIFY(finished.wait(2000));
        const qint64 endMs = clock.elapsed();
        QVERIFY2(endMs >= 2900 && endMs < 4000, qPrintable(QString::number(endMs)));
        QCOMPARE(timing.currentCount(), 0);
        QVERIFY(!timing.isRunning());
        // Longer than one tick, so a timer still running after the end would show as a second
        // signal or as a count below 0.
        QTest::qWait(1100);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(timing.currentCount(), 0);
    }

    void countdownReusesStartCount_data()
    {
        QTest::addColumn<int>("argument");
        QTest::newRow("start(0)") << 0;
        QTest::newRow("start(-1)") << -1;
    }

    void countdownReusesStartCount()
    {
        QFETCH(int, argument);
        cQWHTimimg timing;
        // 10 is the start count of a fresh countdown. Setting another value must not start it, and
        // start() with 0 or -1 then counts from the stored 2 without overwriting it.
        QCOMPARE(timing.startCount(), 10);
        timing.setStartCount(2);
        QVERIFY(!timing.isRunning());
        QSignalSpy finished(&timing, &cQWHTimimg::timingFinished);
        QElapsedTimer clock;
        // Here the clock starts before the countdown, so it covers the whole run of two seconds;
        // the limit of 1900 ms leaves 100 ms for timer tolerance.
        clock.start();
        timing.start(argument);
        QCOMPARE(timing.currentCount(), 2);
        QCOMPARE(timing.startCount(), 2);
        QVERIFY(finished.wait(3000));
        QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
        // A new start after the end runs again from the kept count.
        timing.start(argument);
        QCOMPARE(timing.currentCount(), 2);
        QVERIFY(timing.isRunning());
    }
};

// Supplies main() with the application object the widgets need. The moc output is included
// afterwards because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPagerCountdown)
#include "test_pager_countdown.moc"

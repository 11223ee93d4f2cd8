// The widget kit: shadowed frameless window, state-picture button, edit box,
// placeholder editor, picture label and clickable label.

#include "ui/widgets/baseWnd.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cEditBox.h"
#include "ui/widgets/cImg.h"
#include "ui/widgets/cLabel.h"
#include "ui/widgets/cTextEdit.h"
#include "widgetsTestSupport.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTextCursor>
#include <QtTest>

using namespace widgetsTest;

namespace {

// Gives onEvent an empty body, so the tests can create a window that ignores its events.
class testWnd : public baseWnd
{
public:
    void onEvent(WND_EVENT_TYPE, CVarList) override { }
};

// Three clearly different colours, one per state picture, so a single pixel tells which picture a
// button is showing.
const QColor kNormal(200, 0, 0);
const QColor kHover(0, 200, 0);
const QColor kPress(0, 0, 200);

// grab() renders the widget without it being shown on screen. The test pictures are plain colours,
// so the centre pixel stands for the whole picture.
QColor centreColour(QWidget *w)
{
    const QImage img = w->grab().toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

} // namespace

class TestWidgetKit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        writePicture("t/bg.png", QSize(200, 100), Qt::white);
        writePicture("t/b.png", QSize(40, 20), kNormal);
        writePicture("t/b_hover.png", QSize(40, 20), kHover);
        writePicture("t/b_press.png", QSize(40, 20), kPress);
        // This base gets no "_press" picture on purpose; the tests for missing pictures depend on
        // that gap.
        writePicture("t/nopress.png", QSize(40, 20), kNormal);
        writePicture("t/nopress_hover.png", QSize(40, 20), kHover);
        writePicture("t/e300.png", QSize(300, 42), Qt::white);
        writePicture("t/e300_focus.png", QSize(300, 42), Qt::blue);
        // 40 and 39 pixels are the two sides of the width limit at which the edit box gives up its
        // side margins.
        writePicture("t/e40.png", QSize(40, 30), Qt::white);
        writePicture("t/e39.png", QSize(39, 30), Qt::white);
        writePicture("t/big.png", QSize(120, 60), Qt::white);
    }

    void shadowAlphas()
    {
        // Ring 0 touches the picture and ring 9 is the outermost, so the values fall from 150 to
        // 0.
        const int expected[] = { 150, 100, 79, 63, 50, 38, 27, 17, 8, 0 };
        for (int ring = 0; ring < 10; ++ring)
            QCOMPARE(baseWnd::shadowAlpha(ring), expected[ring]);

        // Painted: dark next to the picture, fading to nothing at the outer edge;
        // with the shadow off the border stays clear.
        testWnd w;
        w.setBackground("t/bg");
        QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
        // render() draws over what is already in the image, so it must start out transparent for
        // the alpha values to be those of the shadow.
        img.fill(Qt::transparent);
        w.render(&img);
        // Halfway down, the row crosses the left border far from the corners. Column 9 is then
        // ring 0 and column 0 is ring 9, so alpha may not drop from left to right.
        const int y = img.height() / 2;
        QVERIFY(qAlpha(img.pixel(0, y)) <= 8);
        QVERIFY(qAlpha(img.pixel(9, y)) >= 100);
        for (int x = 1; x < 10; ++x)
            QVERIFY2(qAlpha(img.pixel(x, y)) >= qAlpha(img.pixel(x - 1, y)), qPrintable(QString::number(x)));
        // The border is 10 pixels wide, so column 10 is the first one of the white picture.
        QCOMPARE(img.pixelColor(10, y), QColor(Qt::white));

        w.setShadowOff();
        // Cleared again, otherwise the shadow from the first rendering would still be there and
        // column 9 could not read 0.
        img.fill(Qt::transparent);
        w.render(&img);
        QCOMPARE(qAlpha(img.pixel(9, y)), 0);
        // Switching the shadow off keeps the border: 200 x 100 plus 10 pixels on each side is
        // still 220 x 120.
        QCOMPARE(w.size(), QSize(220, 120));
    }

    void geometryFromPicture_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::newRow("small") << QSize(200, 100);
        QTest::newRow("odd") << QSize(201, 99);
        // Wider and taller than the screen by odd amounts: the offset is
        // truncated toward zero (-50, not -51).
        QTest::newRow("larger than screen") << QSize(-1, -1);
    }

    void geometryFromPicture()
    {
        QFETCH(QSize, picture);
        const QSize avail = QGuiApplication::primaryScreen()->availableGeometry().size();
        // The size (-1, -1) is a marker, because the screen size is known only at run time. The
        // excess of 101 gives -101 / 2 = -50 for x.
        if (picture == QSize(-1, -1))
            picture = avail + QSize(101, 103);
        writePicture("t/geo.png", picture, Qt::white);

        testWnd w;
        QVERIFY(!w.backgroundWidget());
        w.setBackground("t/geo");
        // The window's corner is placed by the picture's size, not the window's. On a 1000 x 800
        // area a 200 x 100 picture gives (400, 350) and a 220 x 120 window, so the picture itself
        // starts at (410, 360).
        QCOMPARE(w.geometry(),
            QRect((avail.width() - picture.width()) / 2, (avail.height() - picture.height()) / 2,
                picture.width() + 20, picture.height() + 20));
        if (picture.width() > avail.width())
            QCOMPARE(w.x(), -50);
        QCOMPARE(w.contentSize(), picture);
        QCOMPARE(w.backgroundWidget()->pos(), QPoint(10, 10));
        // setBackground() was given the path without its extension, and the stored path has ".png"
        // added.
        QCOMPARE(w.backgroundPath(), QString("t/geo.png"));
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w.testAttribute(Qt::WA_TranslucentBackground));

        // A second picture reuses the background widget and re-centres.
        cImg *first = w.backgroundWidget();
        // Moved away first, so the geometry check below proves that the second setBackground()
        // centres the window again.
        w.move(3, 4);
        w.setBackground("t/big");
        QCOMPARE(w.backgroundWidget(), first);
        QCOMPARE(w.geometry(), QRect((avail.width() - 120) / 2, (avail.height() - 60) / 2, 140, 80));
        QCOMPARE(w.contentSize(), QSize(120, 60));

        // A missing picture collapses the window to its border.
        w.setBackground("t/none");
        // The missing picture counts as 0 x 0, which leaves 10 pixels of border on each side.
        QCOMPARE(w.size(), QSize(20, 20));
    }

    void dragArea_data()
    {
        QTest::addColumn<bool>("setArea");
        QTest::addColumn<QPoint>("press"); // content coordinates
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("drags");
        // Area (20, 5, 50, 30): every edge belongs to it.
        QTest::newRow("top-left corner") << true << QPoint(20, 5) << int(Qt::LeftButton) << true;
        // The area reaches x = 20 + 50 and y = 5 + 30, both included. QRect::contains() on the
        // same numbers would stop at (69, 34), so it can't replace this test unchanged.
        QTest::newRow("bottom-right corner") << true << QPoint(70, 35) << int(Qt::LeftButton) << true;
        QTest::newRow("right of right edge") << true << QPoint(71, 20) << int(Qt::LeftButton) << false;
        QTest::newRow("below bottom edge") << true << QPoint(30, 36) << int(Qt::LeftButton) << false;
        QTest::newRow("left of left edge") << true << QPoint(19, 20) << int(Qt::LeftButton) << false;
        QTest::newRow("right button inside") << true << QPoint(30, 20) << int(Qt::RightButton) << false;
        // Without setDragArea only the content origin starts a drag.
        QTest::newRow("no area, origin") << false << QPoint(0, 0) << int(Qt::LeftButton) << true;
        QTest::newRow("no area, next pixel") << false << QPoint(1, 0) << int(Qt::LeftButton) << false;
        QTest::newRow("no area, pixel below") << false << QPoint(0, 1) << int(Qt::LeftButton) << false;
    }

    void dragArea()
    {
        QFETCH(bool, setArea);
        QFETCH(QPoint, press);
        QFETCH(int, button);
        QFETCH(bool, drags);

        testWnd w;
        w.setBackground("t/bg");
        if (setArea)
            w.setDragArea(20, 5, 50, 30);
        // Must follow setBackground(), which centres the window and would undo the move.
        w.move(100, 80);
        const QPoint start = w.frameGeometry().topLeft();
        // The rows give content coordinates, while mouse events use window coordinates, so the
        // border is added: (20, 5) is sent as (30, 15).
        const QPoint local = press + QPoint(w.shadowWidth(), w.shadowWidth());
        const QPoint global = start + local;
        const Qt::MouseButton b = static_cast<Qt::MouseButton>(button);

        sendMouse(&w, QEvent::MouseButtonPress, local, b, global);
        sendMouse(&w, QEvent::MouseMove, local + QPoint(7, 9), b, global + QPoint(7, 9));
        QCOMPARE(w.pos(), drags ? start + QPoint(7, 9) : start);
        // The window already stands at start + (7, 9), yet the expected place is start + (-30, 2),
        // measured from the press. A drag worked out from the local position would end at start +
        // (-23, 11), so the global position has to decide.
        sendMouse(&w, QEvent::MouseMove, local + QPoint(-30, 2), b, global + QPoint(-30, 2));
        QCOMPARE(w.pos(), drags ? start + QPoint(-30, 2) : start);

        // After the release moves no longer drag.
        sendMouse(&w, QEvent::MouseButtonRelease, local, b, global + QPoint(-30, 2));
        // Compared with the position at the release and not with start, so the check holds for
        // rows that dragged and rows that did not.
        const QPoint after = w.pos();
        sendMouse(&w, QEvent::MouseMove, local, Qt::NoButton, global + QPoint(50, 50));
        QCOMPARE(w.pos(), after);
    }

    void buttonStates_data()
    {
        QTest::addColumn<QString>("events"); // e enter, l leave, p press, r release inside, o release outside
        QTest::addColumn<QColor>("shown");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("cursor");
        QTest::newRow("untouched") << "" << kNormal << 0 << int(Qt::ArrowCursor);
        QTest::newRow("enter") << "e" << kHover << 0 << int(Qt::PointingHandCursor);
        QTest::newRow("enter, leave") << "el" << kNormal << 0 << int(Qt::ArrowCursor);
        QTest::newRow("press") << "ep" << kPress << 0 << int(Qt::PointingHandCursor);
        QTest::newRow("press, release inside") << "epr" << kHover << 1 << int(Qt::PointingHandCursor);
        // A release outside gives no click and leaves the press picture up. It is the next leave
        // or enter that changes it.
        QTest::newRow("press, release outside") << "epo" << kPress << 0 << int(Qt::PointingHandCursor);
        QTest::newRow("release outside, leave") << "epol" << kNormal << 0 << int(Qt::ArrowCursor);
        // The last release has no press since the mouse came back, so it must not count as a
        // click; the picture is the hover one.
        QTest::newRow("release outside, enter, release")
            << "epoer" << kHover << 0 << int(Qt::PointingHandCursor);
        QTest::newRow("two clicks") << "eprpr" << kHover << 2 << int(Qt::PointingHandCursor);
    }

    void buttonStates()
    {
        QFETCH(QString, events);
        QFETCH(QColor, shown);
        QFETCH(int, clicks);
        QFETCH(int, cursor);

        cButton b;
        // The base path stands for the normal, "_hover" and "_press" pictures together, and the
        // button takes the picture's size.
        b.setImage("t/b");
        QCOMPARE(b.size(), QSize(40, 20));
        QSignalSpy clicked(&b, &QPushButton::clicked);
        for (QChar c : events) {
            switch (c.toLatin1()) {
            case 'e':
                sendPlain(&b, QEvent::Enter);
                break;
            case 'l':
                sendPlain(&b, QEvent::Leave);
                break;
            case 'p':
                sendMouse(&b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
                break;
            case 'r':
                // (39, 19) is the last pixel of the 40 x 20 button and counts as inside. The 'o'
                // event uses x = 40, the first column outside.
                sendMouse(&b, QEvent::MouseButtonRelease, QPoint(39, 19), Qt::LeftButton);
                break;
            case 'o':
                sendMouse(&b, QEvent::MouseButtonRelease, QPoint(40, 5), Qt::LeftButton);
                break;
            }
        }
        QCOMPARE(centreColour(&b), shown);
        QCOMPARE(clicked.count(), clicks);
        // The button is not checkable, so clicked() must carry false each time.
        for (const QList<QVariant> &args : clicked)
            QCOMPARE(args.at(0).toBool(), false);
        QCOMPARE(int(b.cursor().shape()), cursor);
    }

    void buttonCheckedAndDisabled()
    {
        // Checked and checkable: the press picture, mouse over it or not.
        cButton checked;
        checked.setImage("t/b");
        checked.setCheckable(true);
        checked.setCheckedState(true);
        QVERIFY(checked.isChecked());
        QCOMPARE(centreColour(&checked), kPress);
        sendPlain(&checked, QEvent::Enter);
        QCOMPARE(centreColour(&checked), kPress);
        // The mouse is still over the button from the Enter above, so unchecking brings up the
        // hover picture and not the normal one.
        checked.setCheckedState(false);
        QCOMPARE(centreColour(&checked), kHover);

        // Checked but not checkable: the state decides.
        cButton notCheckable;
        notCheckable.setImage("t/b");
        notCheckable.setCheckedState(true);
        QCOMPARE(centreColour(&notCheckable), kNormal);

        // Disabled under the mouse: normal picture and arrow.
        cButton disabled;
        disabled.setImage("t/b");
        // The Enter comes before the button is disabled, so there is a hover state and a hand
        // cursor for disabling to override.
        sendPlain(&disabled, QEvent::Enter);
        disabled.setEnabled(false);
        QCOMPARE(centreColour(&disabled), kNormal);
        QCOMPARE(disabled.cursor().shape(), Qt::ArrowCursor);

        // A checked button whose press picture is missing reports nothing.
        cButton noPress;
        noPress.setImage("t/nopress");
        noPress.setCheckable(true);
        noPress.setCheckedState(true);
        // Opened after the setup, so the only output it can catch is that of the painting done by
        // grab().
        StdoutCapture out;
        noPress.grab();
        QCOMPARE(out.text(), QString());
    }

    void buttonMissingPicture()
    {
        cButton b;
        b.setText("OK");
        b.setImage("t/missing");
        // Without a picture the button must still have a size, or there would be no middle to
        // click at the end of this test.
        QVERIFY(!b.size().isEmpty());
        {
            // The inner scope ends the capture at its closing brace, which keeps it apart from the
            // second one below.
            StdoutCapture out;
            b.grab();
            QCOMPARE(out.text(), QString("qxdbg load pic error path:t/missing\n"));
        }
        // The hover picture alone missing is reported too.
        cButton half;
        half.setImage("t/nopress");
        sendPlain(&half, QEvent::Enter);
        // t/nopress has normal and hover pictures, so the press is what brings the button to a
        // state without a picture. The message names the base path without the state suffix. The
        // checked button in buttonCheckedAndDisabled() lacks the same file but stays silent.
        sendMouse(&half, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
        {
            StdoutCapture out;
            half.grab();
            QCOMPARE(out.text(), QString("qxdbg load pic error path:t/nopress\n"));
        }

        QSignalSpy clicked(&b, &QPushButton::clicked);
        const QPoint mid(b.width() / 2, b.height() / 2);
        // A picture that failed to load must not stop the button from working.
        sendMouse(&b, QEvent::MouseButtonPress, mid, Qt::LeftButton);
        sendMouse(&b, QEvent::MouseButtonRelease, mid, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    void editBoxLayout_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QRect>("editor");
        // The editor is half as high as the picture and centred, with fractions dropped: 42 / 2 =
        // 21 and (42 - 21) / 2 = 10. The width is 300 minus 15 on each side.
        QTest::newRow("wide") << "t/e300" << QRect(15, 10, 270, 21);
        QTest::newRow("40 wide keeps margins") << "t/e40" << QRect(15, 7, 10, 15);
        // One pixel below the limit the margins go and the editor takes the full 39 pixels; at 40
        // they stay and leave 10.
        QTest::newRow("39 wide, no margins") << "t/e39" << QRect(0, 7, 39, 15);
    }

    void editBoxLayout()
    {
        QFETCH(QString, base);
        QFETCH(QRect, editor);
        cEditBox box(nullptr, base);
        QCOMPARE(box.lineEdit()->geometry(), editor);
        QCOMPARE(box.lineEdit()->styleSheet(), QString("background-color:rgba(0,0,0,0);border:0px;"));
        QVERIFY(!box.lineEdit()->isHidden());
    }

    void editBoxPictures()
    {
        cEditBox box(nullptr, "t/e300");
        QCOMPARE(box.size(), QSize(300, 42));
        QVERIFY(!box.showsFocusImage());
        const struct
        {
            char event;
            // Whether the focus picture must be showing after the event. The last step checks that
            // a release alone turns it on after a leave.
            bool focus;
        } steps[]
            = { { 'e', true }, { 'l', false }, { 'p', true }, { 'r', true }, { 'l', false }, { 'r', true } };
        for (const auto &s : steps) {
            if (s.event == 'e')
                sendPlain(&box, QEvent::Enter);
            else if (s.event == 'l')
                sendPlain(&box, QEvent::Leave);
            else if (s.event == 'p')
                sendMouse(&box, QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton);
            else
                sendMouse(&box, QEvent::MouseButtonRelease, QPoint(2, 2), Qt::LeftButton);
            QCOMPARE(box.showsFocusImage(), s.focus);
        }
        // Keyboard focus does not decide the picture.
        sendPlain(&box, QEvent::Leave);
        box.lineEdit()->setFocus();
        QVERIFY(!box.showsFocusImage());
    }

    void editBoxTextAndTrace()
    {
        cEditBox plain(nullptr, "t/e300");
        {
            StdoutCapture out;
            plain.setText("abc");
            QCOMPARE(out.text(), QString("qxdbg onTextChangedLine str=abc\n"));
        }
        QCOMPARE(plain.text(), QString("abc"));

        // A password never reaches standard output.
        cEditBox secret(nullptr, "t/e300");
        // Has to come before any text: a box in normal mode prints its text, as the first part of
        // this test shows.
        secret.setPasswordMode();
        QCOMPARE(secret.lineEdit()->echoMode(), QLineEdit::Password);
        {
            StdoutCapture out;
            secret.setText("hunter2");
            // Text set by code and typed text are both tried, since each changes the line and
            // causes a trace.
            QTest::keyClicks(secret.lineEdit(), "xyz");
            const QString traced = out.text();
            // The trace line itself must appear; otherwise the check below would also pass if
            // nothing had been printed.
            QVERIFY(traced.contains("onTextChangedLine"));
            QVERIFY2(!traced.contains("hunter2") && !traced.contains("xyz"), qPrintable(traced));
        }
        QCOMPARE(secret.text(), QString("hunter2xyz"));

        // Multi-line: the editor inset by 15 px takes the text.
        cEditBox multi(nullptr, "t/e300");
        multi.setPlaceholderText("hint");
        multi.setMultiLine(true);
        QVERIFY(multi.textEdit());
        QCOMPARE(multi.textEdit()->geometry(), QRect(15, 15, 270, 12));
        // In multi-line mode the placeholder is real content of the editor, so text() returns it.
        QCOMPARE(multi.text(), QString("hint")); // placeholder given before the switch
        QVERIFY(multi.lineEdit()->isHidden());
        {
            StdoutCapture out;
            multi.setText("line one");
            QVERIFY(out.text().contains("qxdbg onTextChangedText\n"));
        }
        QCOMPARE(multi.text(), QString("line one"));
        // The text goes to the visible editor alone and is not copied to the hidden line edit.
        QCOMPARE(multi.lineEdit()->text(), QString());
        multi.setMultiLine(false);
        QVERIFY(multi.textEdit()->isHidden());
        QVERIFY(!multi.lineEdit()->isHidden());
        // text() reads the line edit again, which is still empty, so "line one" is not carried
        // over when the mode is switched back.
        QCOMPARE(multi.text(), QString());
    }

    void placeholder_data()
    {
        QTest::addColumn<QString>("typed"); // text in the editor before the focus events, "" = untouched
        QTest::addColumn<QString>("events"); // i focus in, o focus out, m popup focus out
        QTest::addColumn<QString>("content"); // toPlainText() at the end
        const QString ph = QStringLiteral("请输入存证说明");
        QTest::newRow("untouched shows the placeholder") << ""
                                                         << "" << ph;
        QTest::newRow("focus in clears it") << ""
                                            << "i"
                                            << "";
        QTest::newRow("focus out restores it") << ""
                                               << "io" << ph;
        // With a popup as the reason the placeholder is not restored, so the editor stays empty
        // after the focus in has cleared it.
        QTest::newRow("popup focus out does nothing") << ""
                                                      << "im"
                                                      << "";
        QTest::newRow("typed text stays") << "abc"
                                          << "ioi"
                                          << "abc";
        // Typed text that equals the placeholder is treated as the placeholder, so a focus in
        // removes it.
        QTest::newRow("text equal to the placeholder is cleared") << ph << "i"
                                                                  << "";
    }

    void placeholder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, events);
        QFETCH(QString, content);
        const QString ph = QStringLiteral("请输入存证说明");
        cTextEdit edit;
        edit.setPlaceholder(ph);
        // An empty column means the editor is left alone; setting an empty text would wipe out the
        // placeholder that the first rows need.
        if (!typed.isEmpty())
            edit.setPlainText(typed);
        for (QChar c : events) {
            // Both 'o' and 'm' are focus-out events; they differ in the reason passed below.
            const bool in = c == 'i';
            QFocusEvent e(in ? QEvent::FocusIn : QEvent::FocusOut,
                c == 'm' ? Qt::PopupFocusReason : Qt::OtherFocusReason);
            // Delivered straight to the editor, so the test needs neither a shown window nor real
            // keyboard focus.
            QApplication::sendEvent(&edit, &e);
        }
        QCOMPARE(edit.toPlainText(), content);
    }

    void placeholderIsGreyTypingIsNot()
    {
        cTextEdit edit;
        QVERIFY(edit.placeholder().isNull());
        edit.setPlaceholder("hint");
        QTextCursor c(edit.document());
        // charFormat() describes the character before the cursor, so position 1 reads the colour
        // of the first character.
        c.setPosition(1);
        QCOMPARE(c.charFormat().foreground().color(), QColor("#7f7f7f"));

        // The focus in clears the grey hint; without it the typed text would join the hint and the
        // colour check would prove nothing about typing.
        QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(&edit, &in);
        edit.insertPlainText("typed");
        c = QTextCursor(edit.document());
        c.setPosition(1);
        QVERIFY(c.charFormat().foreground().color() != QColor("#7f7f7f"));

        // Without a placeholder focus changes leave the content alone.
        cTextEdit none;
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        // With no placeholder set, a focus out must not put anything into the empty editor.
        QApplication::sendEvent(&none, &out);
        QCOMPARE(none.toPlainText(), QString());
    }

    void pictureAndLabel()
    {
        cImg img;
        img.setImage("t/big.png", 1.0f);
        QCOMPARE(img.size(), QSize(120, 60));
        QCOMPARE(img.imagePath(), QString("t/big.png"));
        QVERIFY(!img.hasScaledContents());
        // 0.7 of 120 x 60 is 84 x 42. Scaling of the contents is switched on for this; at factor
        // 1.0 it stays off.
        img.setImage("t/big.png", 0.7f);
        QCOMPARE(img.size(), QSize(84, 42));
        QVERIFY(img.hasScaledContents());
        img.setImage("t/none.png", 1.0f);
        // A missing picture shrinks the widget to nothing, in line with the window that collapses
        // to its border in geometryFromPicture().
        QCOMPARE(img.size(), QSize(0, 0));

        cLabel label;
        QSignalSpy clicked(&label, &cLabel::clicked);
        // The label reacts to the press itself, with either button, so two presses without a
        // release give two signals.
        sendMouse(&label, QEvent::MouseButtonPress, QPoint(1, 1), Qt::LeftButton);
        sendMouse(&label, QEvent::MouseButtonPress, QPoint(1, 1), Qt::RightButton);
        QCOMPARE(clicked.count(), 2);
    }
};

QTEST_MAIN(TestWidgetKit)
#include "test_widget_kit.moc"

/*
 * Builds still previews of the program's windows out of the real widget kit, filled with fixed
 * sample text and connected to nothing. Each window function creates a mockWnd, sets its
 * background, places child widgets by pixel arithmetic, gives the window an object name and hands
 * it to the caller as a unique_ptr. The children belong to their Qt parents and go with the
 * window. Order matters throughout: a picture, text or font has to be set before a width or height
 * is read from the widget, because the neighbours are placed from that size. The functions share
 * no state, but a QApplication must exist before they are called.
 */
#include "mockups.h"

#include "ui/widgets/baseWnd.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cEditBox.h"
#include "ui/widgets/cImg.h"
#include "ui/widgets/cLabel.h"
#include "ui/widgets/cPageBtns.h"
#include "ui/widgets/cQWHTimimg.h"
#include "ui/widgets/cTextEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextEdit>
#include <qrencode.h>
#include <utility>

namespace mockups {

// The empty onEvent lets a preview stand in for a real window while ignoring whatever event
// reaches it.
class mockWnd : public baseWnd
{
public:
    void onEvent(WND_EVENT_TYPE, CVarList) override { }
};

// The image name comes without an extension, unlike the full file name picture takes. Many callers
// pass 0 for x and move the button again, since a right-aligned place depends on a width known
// once the image is set.
cButton *button(QWidget *parent, const char *image, int x, int y)
{
    cButton *b = new cButton(parent);
    b->setImage(image);
    b->move(x, y);
    return b;
}

// The scale shrinks or enlarges the image; the phone icon on the login window's QR panel uses 0.7.
cImg *picture(QWidget *parent, const QString &file, int x, int y, float scale = 1.0f)
{
    cImg *i = new cImg(parent);
    i->setImage(file, scale);
    i->move(x, y);
    return i;
}

// The style is applied before adjustSize so that the label is measured with it. A caller that
// changes the font afterwards has to call adjustSize again, as netInfoMock does for its address
// row.
QLabel *label(QWidget *parent, const QString &text, int x, int y, const char *style = nullptr)
{
    QLabel *l = new QLabel(text, parent);
    if (style)
        l->setStyleSheet(style);
    l->adjustSize();
    l->move(x, y);
    return l;
}

// A QR code of `content` painted like the login window's widget does.
class qrMock : public QWidget
{
public:
    explicit qrMock(QWidget *parent)
        : QWidget(parent)
    {
        // paintEvent works out the size of a module from this width.
        setFixedSize(180, 180);
    }

protected:
    // The code is encoded anew on each paint. If the encoder returns null the widget stays
    // unpainted.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Asks for at least version 7 with error correction level Q, in 8-bit mode and with case
        // kept. The text fits, so the code is 17 + 4 * 7 = 45 modules wide.
        QRcode *code = QRcode_encodeString("pelmar-preview-0123456789", 7, QR_ECLEVEL_Q, QR_MODE_8, 1);
        if (!code)
            return;
        p.setPen(Qt::NoPen);
        p.fillRect(rect(), Qt::white);
        // Leaves a white margin of 10 pixels on each side. With 45 modules, (180 - 20) / 45 gives
        // about 3.56 pixels each; the fraction is kept, so the last module ends at 170.
        const double s = (width() - 20.0) / code->width;
        p.setBrush(Qt::black);
        // The data is stored row by row, so i gives y and j gives x. The lowest bit of a byte
        // tells whether the module is black; the other bits hold the encoder's own marks and are
        // masked off.
        for (int i = 0; i < code->width; ++i)
            for (int j = 0; j < code->width; ++j)
                if (code->data[i * code->width + j] & 1)
                    p.drawRect(QRectF(10 + j * s, 10 + i * s, s, s));
        // The encoder allocated the code, so it goes back through the library's own free function.
        QRcode_free(code);
    }
};

// Builds the password panel and the QR panel on top of each other at full size; qrPanel merely
// decides which one is visible and how the window is named.
std::unique_ptr<QWidget> loginMock(bool qrPanel)
{
    auto owner = std::make_unique<mockWnd>();
    mockWnd &w = *owner;
    w.setBackground("res/login/login_bg");
    // Read after setBackground, because the layout below is measured from the size of the content.
    const int W = w.contentSize().width(), H = w.contentSize().height();
    w.setDragArea(0, 0, W, 85);
    QWidget *bg = w.backgroundWidget();
    cButton *close = new cButton(bg);
    close->setImage("res/common/btn_close");
    // The title buttons are placed from the right edge inwards. With W = 900 and both buttons 30
    // wide, close lands at 860 and min at 860 - 15 - 30 = 815.
    close->move(W - close->width() - 10, 10);
    cButton *min = new cButton(bg);
    min->setImage("res/common/btn_min");
    min->move(close->x() - 15 - min->width(), 10);

    QWidget *normal = new QWidget(bg);
    normal->setGeometry(0, 0, W, H);
    cImg *logo = new cImg(normal);
    logo->setImage("res/login/logo.png");
    logo->move((W - logo->width()) / 2, 115);

    cEditBox *account = new cEditBox(normal, "res/login/edit");
    // This left edge centres the account box and is reused for the other boxes, the radio buttons
    // and the intro, so the column stays aligned.
    const int ex = (W - account->width()) / 2;
    // Each following box is placed 18 pixels under the one before it. With H = 600 and boxes 40
    // high they start at 310, 368 and 426, so moving the account box moves the whole form.
    account->move(ex, H - 290);
    account->setPlaceholderText(QStringLiteral("Pelmar号/手机号"));
    cEditBox *password = new cEditBox(normal, "res/login/edit");
    password->move(ex, account->y() + account->height() + 18);
    password->setPlaceholderText(QStringLiteral("密码"));
    password->setPasswordMode();
    password->setText("secret");
    cEditBox *code = new cEditBox(normal, "res/login/edit");
    code->move(ex, password->y() + password->height() + 18);
    code->setPlaceholderText(QStringLiteral("登录身份验证码"));
    QLabel *codeHint = new QLabel(QStringLiteral("打开Pelmar网APP获取"), normal);
    codeHint->adjustSize();
    // Half the difference in height centres the hint on the box beside it.
    codeHint->move(code->x() + code->width() + 10, code->y() + (code->height() - codeHint->height()) / 2);

    cImg *intro = picture(normal, "res/login/intro.png", ex, 225);
    cButton *ewm = button(normal, "res/login/btn_ewm", 0, 225);
    // Aligns the right edge of the button with that of the account box; the scan picture then ends
    // exactly where the button starts.
    ewm->move(ex + account->width() - ewm->width(), 225);
    cImg *scan = picture(normal, "res/login/img_nor_ewm.png", 0, 225);
    scan->move(ewm->x() - scan->width(), 225);

    QRadioButton *natural = new QRadioButton(QStringLiteral("自然人"), normal);
    // The two radio buttons share a parent, so Qt keeps them exclusive without a button group.
    natural->setChecked(true);
    natural->adjustSize();
    natural->move(ex, account->y() - natural->height());
    QRadioButton *legal = new QRadioButton(QStringLiteral("法人"), normal);
    legal->adjustSize();
    legal->move(ex + 100, natural->y());

    cButton *loginBtn = new cButton(normal);
    loginBtn->setImage("res/login/btn_login");
    loginBtn->move((W - loginBtn->width()) / 2, code->y() + code->height() + 20);
    const int lineY = loginBtn->y() + loginBtn->height() + 10;
    cButton *reg = button(normal, "res/login/btn_nor_reg", 0, lineY);
    // This line is built from right to left: register ends under the right edge of the boxes, then
    // the split and the forget button follow with gaps of 8 pixels.
    reg->move(ex + account->width() - reg->width(), lineY);
    cImg *split = picture(normal, "res/login/img_nor_split.png", 0, lineY);
    split->move(reg->x() - 8 - split->width(), lineY);
    cButton *forget = button(normal, "res/login/btn_forget_pwd", 0, lineY);
    forget->move(split->x() - 8 - forget->width(), lineY);

    QWidget *qr = new QWidget(bg);
    qr->setGeometry(0, 0, W, H);
    cImg *frame = picture(qr, "res/login/img_ewm_ewm.png", 0, 185);
    frame->move((W - frame->width()) / 2, 185);
    qrMock *code2 = new qrMock(qr);
    code2->move(frame->pos());
    // A container for the phone icon and its two lines of text, so the hint can be centred as one
    // piece.
    QWidget *row = new QWidget(qr);
    cImg *phone = picture(row, "res/login/qr.png", 0, 0, 0.7f);
    QLabel *open = label(row, QStringLiteral("打开"), phone->width() + 10, 0);
    cLabel *link = new cLabel(row);
    link->setText(QStringLiteral("Pelmar网app"));
    link->setStyleSheet("color:#778899;");
    link->adjustSize();
    link->move(open->x() + open->width(), 0);
    QLabel *scanText = label(row, QStringLiteral("扫一扫登录"), open->x(), 0);
    // The second line of text is aligned with the bottom of the icon, the first one with its top.
    scanText->move(open->x(), phone->height() - scanText->height());
    // The size can be fixed once the link is placed, as its right edge gives the width. The
    // centring below needs that width.
    row->setFixedSize(link->x() + link->width(), phone->height());
    row->move((W - row->width()) / 2, 365);
    const int backY = row->y() + row->height() + 20;
    cButton *back = button(qr, "res/login/btn_ewm_show_login", frame->x() + 38, backY);
    cImg *split2 = picture(qr, "res/login/img_ewm_split.png", back->x() + back->width() + 8, backY);
    cButton *qrReg = button(qr, "res/login/btn_ewm_reg", split2->x() + split2->width() + 8, backY);

    // The names let a piece be found with findChild. The login button has the same name as the
    // window in its password form, but a search from the window looks at its descendants and so
    // gives the button.
    const std::pair<QWidget *, const char *> names[] = {
        { normal, "normalPanel" },
        { qr, "qrPanel" },
        { close, "close" },
        { min, "min" },
        { logo, "logo" },
        { intro, "intro" },
        { scan, "scan" },
        { ewm, "ewm" },
        { natural, "natural" },
        { legal, "legal" },
        { account, "account" },
        { password, "password" },
        { code, "code" },
        { codeHint, "codeHint" },
        { loginBtn, "login" },
        { forget, "forget" },
        { split, "split" },
        { reg, "register" },
        { frame, "qrFrame" },
        { code2, "qrCode" },
        { row, "hintRow" },
        { back, "back" },
        { split2, "qrSplit" },
        { qrReg, "qrRegister" },
    };
    for (const auto &n : names)
        n.first->setObjectName(n.second);
    // Hiding a panel hides everything in it, so the pieces need no switching of their own.
    normal->setVisible(!qrPanel);
    qr->setVisible(qrPanel);
    w.setObjectName(qrPanel ? "login_qr" : "login");
    return owner;
}

// The page has a fixed size and no position; mainMock moves it to the right of the side bar.
QWidget *capturePage(QWidget *parent)
{
    QWidget *page = new QWidget(parent);
    page->setFixedSize(810, 470);
    // The radio buttons of both rows take their x from here, so the second row lines up with the
    // first two columns above it.
    const int col[] = { 160, 270, 380 };
    label(page, QStringLiteral("画质："), 50, 40);
    const QString q[]
        = { QStringLiteral("基本画质"), QStringLiteral("主流画质"), QStringLiteral("高清画质") };
    for (int i = 0; i < 3; ++i) {
        QRadioButton *r = new QRadioButton(q[i], page);
        // All five radio buttons have the page as their parent, and Qt would treat them as one
        // group: checking the first button of the second row would clear the chosen quality.
        // Turning exclusiveness off lets each row keep its own choice.
        r->setAutoExclusive(false);
        r->setChecked(i == 2);
        r->adjustSize();
        r->move(col[i], 38);
    }
    label(page, QStringLiteral("录制形式："), 50, 78);
    const QString f[] = { QStringLiteral("网站"), QStringLiteral("其他") };
    for (int i = 0; i < 2; ++i) {
        QRadioButton *r = new QRadioButton(f[i], page);
        r->setAutoExclusive(false);
        r->setChecked(i == 0);
        r->adjustSize();
        r->move(col[i], 76);
    }
    label(page, QStringLiteral("输入待取证目标网址："), 50, 116);
    cImg *edit = picture(page, "res/main/config/edit_bg.png", 50, 154);
    // A child of the picture, so 15,15 counts from the corner of the picture. The clear background
    // lets the picture show through as the frame of the box.
    QTextEdit *address = new QTextEdit(edit);
    address->setStyleSheet("background-color:rgba(0,0,0,0);border:0px;");
    address->move(15, 15);
    address->setFixedSize(edit->width() - 30, 140);
    address->setText("www.example.com/news/2024");
    cButton *begin = new cButton(page);
    begin->setImage("res/main/config/btn_begin");
    // Placed over the lower left part of the address picture, 6 pixels above its bottom edge. It
    // is created after the picture and therefore drawn on top of it.
    begin->move(edit->x() + 10, edit->y() + edit->height() - begin->height() - 6);
    cImg *split
        = picture(page, "res/main/config/img_split.png", begin->x() + begin->width() + 20, begin->y() + 5);
    QLabel *duration = new QLabel(QStringLiteral("录制时长：00:00:00"), page);
    QFont df(QStringLiteral("微软雅黑"), 11);
    duration->setFont(df);
    duration->adjustSize();
    duration->move(split->x() + split->width() + 20, split->y() + (split->height() - duration->height()) / 2);
    return page;
}

QWidget *recordPage(QWidget *parent)
{
    QWidget *page = new QWidget(parent);
    page->setFixedSize(810, 470);
    // Eleven rows are made and six are filled, so the picture also shows empty rows.
    QTableWidget *table = new QTableWidget(11, 4, page);
    table->move(20, 30);
    table->setFixedSize(775, 370);
    table->setHorizontalHeaderLabels({ QStringLiteral("文件名称"), QStringLiteral("录制时间"),
        QStringLiteral("距离自动删除剩余时间"), QStringLiteral("操作") });
    // The columns add up to 770, just inside the table's width of 775.
    const int widths[] = { 240, 190, 190, 150 };
    for (int i = 0; i < 4; ++i)
        table->setColumnWidth(i, widths[i]);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    table->setFrameShape(QFrame::NoFrame);
    table->horizontalHeader()->setStyleSheet(
        "QHeaderView::section{border: 0px solid white; background-color:white}");
    for (int r = 0; r < 6; ++r) {
        // The cell widgets are created without a parent; setCellWidget hands them to the table,
        // which deletes them.
        QWidget *nameCell = new QWidget;
        QHBoxLayout *l1 = new QHBoxLayout(nameCell);
        l1->setSpacing(0);
        l1->setContentsMargins(0, 0, 0, 0);
        cLabel *name = new cLabel;
        // The ending runs from 10 to 45 in steps of 7, always two digits, so the names are equally
        // long.
        name->setText(QString("20_3_15520240%1.flv").arg(r * 7 + 10));
        l1->addWidget(name, 0, Qt::AlignCenter);
        table->setCellWidget(r, 0, nameCell);
        // arg replaces both marks at once: row 0 reads 2024-03-01 10:21:05 and row 5 reads
        // 2024-03-06 10:26:05.
        QTableWidgetItem *t = new QTableWidgetItem(QString("2024-03-0%1 10:2%1:05").arg(r + 1));
        t->setTextAlignment(Qt::AlignCenter);
        table->setItem(r, 1, t);
        // Counts down from 30 days in the first row to 15 in the sixth.
        QTableWidgetItem *d = new QTableWidgetItem(QStringLiteral("%1天").arg(30 - r * 3));
        d->setTextAlignment(Qt::AlignCenter);
        table->setItem(r, 2, d);
        QWidget *ops = new QWidget;
        QHBoxLayout *l2 = new QHBoxLayout(ops);
        l2->setSpacing(0);
        l2->setContentsMargins(0, 0, 0, 0);
        cButton *commit = new cButton;
        commit->setImage("res/main/record/btn_record_commit");
        cButton *download = new cButton;
        download->setImage("res/main/fileList/btn_download");
        l2->addWidget(commit);
        l2->addWidget(download);
        table->setCellWidget(r, 3, ops);
    }
    cPageBtns *pager = new cPageBtns(page);
    pager->move(100, 410);
    // The number of pages is given first, so that the chosen page lies within it.
    pager->setPageCount(8);
    pager->setCurrentPage(4);
    return page;
}

// Page 0 is the list of records; any other index shows the capture page. The index also picks the
// lit button of the side bar, so 2 lights the third button beside the capture page.
std::unique_ptr<QWidget> mainMock(int pageIndex)
{
    auto owner = std::make_unique<mockWnd>();
    mockWnd &w = *owner;
    w.setBackground("res/main/main_bg");
    const int W = w.contentSize().width();
    w.setDragArea(0, 0, W, 110);
    QWidget *bg = w.backgroundWidget();
    cButton *close = button(bg, "res/common/btn_close", 0, 10);
    // The title row is a chain from the right edge: close, min, logout, name and head picture each
    // take their x from the one before, so a change in one shifts those to its left.
    close->move(W - close->width() - 10, 10);
    cButton *min = button(bg, "res/common/btn_min", 0, 10);
    min->move(close->x() - 15 - min->width(), 10);
    cButton *logout = button(bg, "res/main/btn_logout", min->x() - 60, 13);
    QLabel *name = new QLabel(QStringLiteral("张三"), bg);
    name->setStyleSheet("color:white;");
    QFont nf(QStringLiteral("微软雅黑"));
    nf.setBold(true);
    name->setFont(nf);
    name->setFixedWidth(80);
    name->move(logout->x() - 90, 11);
    picture(bg, "res/main/head.png", name->x() - 35, 5);
    picture(bg, "res/main/logo.png", 10, 5);
    cButton *top = button(bg, "res/main/btn_top_cap", 10, 38);
    top->setCheckable(true);
    top->setCheckedState(true);

    // Holds the side bar and the page, so both are placed from the area under the title and not
    // from the top of the window.
    QWidget *shell = new QWidget(bg);
    shell->setFixedSize(910, 470);
    shell->move(0, 115);
    const char *left[] = { "res/main/tidecast/btn_tidecast_left_bar_record",
        "res/main/tidecast/btn_tidecast_left_bar_cap", "res/main/tidecast/btn_tidecast_left_bar_intro" };
    // The next button starts 7 pixels under the one before, whatever its height: buttons 60 high
    // would start at 7, 74 and 141.
    int y = 7;
    for (int i = 0; i < 3; ++i) {
        cButton *b = button(shell, left[i], 7, y);
        b->setCheckable(true);
        b->setCheckedState(i == pageIndex);
        y += b->height() + 7;
    }
    QWidget *page = pageIndex == 0 ? recordPage(shell) : capturePage(shell);
    page->move(110, 0);
    w.setObjectName(pageIndex == 0 ? "main_records" : "main_capture");
    return owner;
}

// picture_ is the number of the step's image under res/check and becomes part of the window's
// name. The underscore keeps the parameter from hiding the picture function called below.
std::unique_ptr<QWidget> wizardMock(int picture_, bool output)
{
    auto owner = std::make_unique<mockWnd>();
    mockWnd &w = *owner;
    w.setBackground("res/check/bg");
    const int W = w.contentSize().width();
    w.setDragArea(0, 0, W, 85);
    QWidget *bg = w.backgroundWidget();
    cImg *logo = picture(bg, "res/check/logo.png", 10, 10);
    QLabel *title = new QLabel(QStringLiteral("检测环节"), bg);
    title->setFont(QFont(QStringLiteral("Microsoft YaHei"), 12));
    title->setStyleSheet("color:white;");
    title->adjustSize();
    title->move(
        logo->x() + logo->width() + 30, logo->y() + logo->height() / 2 - title->fontMetrics().height() / 2);
    // A child of the window itself and not of its background, so the shadow's width is added to
    // both coordinates. With W = 800 and a shadow of 10, the step sits at 80,90.
    QWidget *step = new QWidget(&w);
    step->setFixedSize(660, 500);
    step->move((W - 660) / 2 + w.shadowWidth(), 80 + w.shadowWidth());
    picture(step, QString("res/check/%1.png").arg(picture_), 0, 0);
    // Pages without command output show just their picture, the check box and the button.
    if (output) {
        QTextEdit *out = new QTextEdit(step);
        out->move(20, 100);
        out->setFixedSize(620, 250);
        out->setPlainText(
            "Windows IP 配置\n\n   主机名  . . . . . . . . . . . . . : DESKTOP-01\n"
            "   主 DNS 后缀 . . . . . . . . . . . :\n   节点类型  . . . . . . . . . . . . : 混合\n\n"
            "以太网适配器 以太网:\n\n   IPv4 地址 . . . . . . . . . . . . : 192.0.2.15(首选)\n"
            "   子网掩码  . . . . . . . . . . . . : 255.255.255.0\n   DNS 服务器  . . . . . . . . . . . : "
            "192.0.2.1");
    }
    QCheckBox *check = new QCheckBox(QStringLiteral("已经检测完毕"), step);
    check->setChecked(true);
    check->adjustSize();
    check->move((660 - check->width()) / 2, 440);
    cButton *next = button(step, "res/check/btn_next", 0, 470);
    next->move((660 - next->width()) / 2, 470);
    w.setObjectName(QString("check_%1").arg(picture_));
    return owner;
}

// Returns the largest point size from 1 to 20 at which the text is no wider than maxWidth. If 14
// gives 170 pixels and 15 gives 182, a limit of 175 returns 14. It gives 0 when even size 1 is too
// wide. The font is a copy, so the caller has to set the result on its own font.
int fitPointSize(QFont font, const QString &text, int maxWidth)
{
    for (int p = 1; p <= 20; ++p) {
        font.setPointSize(p);
        if (QFontMetrics(font).horizontalAdvance(text) > maxWidth)
            return p - 1;
    }
    return 20;
}

// Both forms are built from the same widgets. The title row adapts to the chosen form, while the
// parts below it keep the fixed coordinates of the large form, 760 wide and 480 high.
std::unique_ptr<QWidget> netInfoMock(bool collapsed)
{
    auto owner = std::make_unique<mockWnd>();
    mockWnd &w = *owner;
    w.setBackground(collapsed ? "res/new_net_info/bg_small" : "res/new_net_info/bg");
    const int W = w.contentSize().width(), H = w.contentSize().height();
    w.setDragArea(0, 0, W, 110);
    QWidget *bg = w.backgroundWidget();
    cImg *logo = picture(bg, "res/check/logo.png", 20, 0);
    logo->move(20, (collapsed ? H / 2 : 40) - logo->height() / 2);
    QFont f(QStringLiteral("微软雅黑"));
    // Fitted to a duration of zeros and not to the one shown, so the size of the text does not
    // follow the current time.
    f.setPointSize(fitPointSize(f, QStringLiteral("录制时长：00:00:00"), 175));
    QLabel *duration = new QLabel(QStringLiteral("录制时长：00:12:07"), bg);
    duration->setFont(f);
    duration->setStyleSheet("color:white;");
    duration->adjustSize();
    // The middle of the logo is the common axis of the title row: the duration and the stop button
    // are centred on it in both forms.
    const int cy = logo->y() + logo->height() / 2;
    duration->move(collapsed ? 20 + logo->width() + 20 : 320, cy - duration->height() / 2);
    cButton *stop = new cButton(bg);
    stop->setImage("res/new_net_info/btn_stop");
    stop->move(collapsed ? W - stop->width() - 10 : 550, cy - stop->height() / 2);
    QLabel *caption = new QLabel(QStringLiteral("停止录制"), bg);
    caption->setFont(f);
    caption->setStyleSheet("color:white;");
    caption->adjustSize();
    caption->move(550 + stop->width() + 5, duration->y());

    picture(bg, "res/new_net_info/img_split.png", 0, 480 - 50);
    // Three equal columns are left after the margins: 690 / 3 = 230, so the addresses start at 20,
    // 250 and 480.
    const int c = (760 - 30 - 20 - 20) / 3;
    QFont rowFont(QStringLiteral("Microsoft YaHei"));
    // The size is fitted to the MAC text, and all three addresses use it so that they look alike.
    rowFont.setPointSize(fitPointSize(rowFont, QStringLiteral("MAC地址：00:00:00:00:00:00 "), c));
    const QString info[] = { QStringLiteral("本机IP地址：203.0.113.24"),
        QStringLiteral("MAC地址：52:54:00:12:34:56"), QStringLiteral("DNS地址：192.0.2.1") };
    for (int i = 0; i < 3; ++i) {
        QLabel *l = label(bg, info[i], 20 + i * c, 480 - 30);
        // The label helper measured the text in the default font, so it is measured again after
        // the change.
        l->setFont(rowFont);
        l->adjustSize();
    }
    QLabel *addrLabel = new QLabel(QStringLiteral("输入取证网域名："), bg);
    addrLabel->adjustSize();
    // Moved up by the height of the font, so that the text ends where the address picture starts.
    addrLabel->move(20, 105 - addrLabel->fontMetrics().height());
    cImg *url = picture(bg, "res/new_net_info/url_bg.png", 20, 105);
    QTextEdit *urlEdit = new QTextEdit(bg);
    urlEdit->setStyleSheet("background-color:rgba(0,0,0,0);border:0px;");
    urlEdit->setText("www.example.com");
    urlEdit->setGeometry(url->x() + 5, url->y() + 5, url->width() - 10, url->height() - 10);
    // The boxes start 40 pixels under the address picture and their captions 20 pixels above the
    // boxes. With a picture 50 high, the captions are at 175 and the boxes at 195.
    const int boxY = 105 + url->height() + 40;
    label(bg, QStringLiteral("PING检测："), 20, 105 + url->height() + 20);
    label(bg, QStringLiteral("Tracert检测："), 300, 105 + url->height() + 20);
    cImg *ping = picture(bg, "res/new_net_info/ping_bg.png", 20, boxY);
    cImg *tracert = picture(bg, "res/new_net_info/tracert_bg.png", 300, boxY);
    QTextEdit *pingView = new QTextEdit(bg);
    pingView->setStyleSheet("background-color:rgba(0,0,0,0);border:0px;");
    // Five pixels inside the picture on each side, so its border stays visible around the clear
    // text field.
    pingView->setGeometry(ping->geometry().adjusted(5, 5, -5, -5));
    pingView->setPlainText(
        "PING www.example.com (93.184.215.14) 56(84) bytes of data.\n64 bytes from 93.184.215.14: "
        "icmp_seq=1 ttl=56 time=11.8 ms\n64 bytes from 93.184.215.14: icmp_seq=2 ttl=56 time=11.6 ms");
    QTextEdit *tracertView = new QTextEdit(bg);
    tracertView->setStyleSheet("background-color:rgba(0,0,0,0);border:0px;");
    tracertView->setGeometry(tracert->geometry().adjusted(5, 5, -5, -5));
    tracertView->setPlainText(QStringLiteral("正在读取中..."));
    const char *col[] = { "res/new_net_info/btn_jump", "res/new_net_info/btn_host",
        "res/new_net_info/btn_proc", "res/new_net_info/btn_ipconfig", "res/new_net_info/btn_cap" };
    // The column is aligned on the right, 20 pixels from the edge of the large form. Each button
    // starts 20 pixels under the one before.
    int y = 105;
    for (const char *image : col) {
        cButton *b = new cButton(bg);
        b->setImage(image);
        b->move(760 - b->width() - 20, y);
        y += b->height() + 20;
    }
    cButton *more = new cButton(bg);
    more->setImage("res/net_info/btn_more");
    cButton *retract = new cButton(bg);
    retract->setImage("res/net_info/btn_retract");
    // In the collapsed form the right edge of this button meets the left edge of the stop button,
    // which sits 10 pixels from the window's edge.
    more->move(W - more->width() - stop->width() - 10, H - more->height() - 10);
    retract->move(W - retract->width() - 10, H - more->height() - 10);
    // The form decides which of the two is seen: more opens the collapsed window, retract closes
    // the expanded one.
    more->setVisible(collapsed);
    retract->setVisible(!collapsed);
    w.setObjectName(collapsed ? "net_info_small" : "net_info");
    return owner;
}

std::unique_ptr<QWidget> commitMock()
{
    auto owner = std::make_unique<mockWnd>();
    mockWnd &w = *owner;
    w.setSubWindowFlag();
    // The shadow is settled before the background is set and before the content size is read for
    // the layout.
    w.setShadowOff();
    w.setBackground("res/main/commit/main_commit_wnd_bg");
    const int W = w.contentSize().width();
    w.setDragArea(0, 0, W, 110);
    cButton *close = button(w.backgroundWidget(), "res/main/commit/btn_close", 0, 15);
    close->move(W - close->width() - 15, 15);
    cEditBox *title = new cEditBox(&w, "res/main/commit/edit_main_commit_title_bg");
    title->move(30, 35);
    title->setPlaceholderText(QStringLiteral("存证标题"));
    cEditBox *desc = new cEditBox(&w, "res/main/commit/edit_main_commit_content_bg");
    // Set before the height is read below, where the commit button is placed under this box.
    desc->setMultiLine(true);
    desc->setPlaceholderText(QStringLiteral("请输入存证说明"));
    desc->move(30, 35 + title->height() + 15);
    cButton *commit = button(w.backgroundWidget(), "res/main/commit/btn_commit", 0, 0);
    // Follows the description box, so a taller box pushes the button down. The button is centred
    // across the content.
    commit->move((W - commit->width()) / 2, desc->y() - 10 + desc->height() + 15);
    w.setObjectName("commit");
    return owner;
}

std::unique_ptr<QWidget> fileListMock()
{
    auto owner = std::make_unique<mockWnd>();
    mockWnd &w = *owner;
    w.setSubWindowFlag();
    w.setBackground("res/main/fileList/bg");
    const int W = w.contentSize().width(), H = w.contentSize().height();
    QTableWidget *table = new QTableWidget(3, 3, &w);
    table->move(20, 20);
    table->setFixedSize(W - 40, H - 70);
    table->setHorizontalHeaderLabels(
        { QStringLiteral("文件名"), QStringLiteral("文件大小"), QStringLiteral("操作") });
    table->setColumnWidth(0, 115);
    table->setColumnWidth(1, 115);
    // The last column gets what the other two leave, less 2 pixels, which keeps the columns
    // narrower than the table. With W = 400 that is 360 - 230 - 2 = 128.
    table->setColumnWidth(2, W - 40 - 230 - 2);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    table->setFrameShape(QFrame::NoFrame);
    for (int r = 0; r < 3; ++r) {
        table->setItem(r, 0, new QTableWidgetItem(QString("20_3_155202400%1.flv").arg(r)));
        // The sizes read 12, 17 and 22 MB.
        table->setItem(r, 1, new QTableWidgetItem(QString("%1 MB").arg(12 + r * 5)));
        QWidget *cell = new QWidget;
        QHBoxLayout *l = new QHBoxLayout(cell);
        l->setContentsMargins(0, 0, 0, 0);
        cButton *d = new cButton;
        d->setImage("res/main/fileList/btn_download");
        l->addWidget(d);
        // The table takes over the cell widget, and the layout has already made the button a child
        // of that cell.
        table->setCellWidget(r, 2, cell);
    }
    cButton *close = button(&w, "res/main/fileList/btn_close", 0, 0);
    close->move(W / 2 - close->width() / 2, H - close->height() - 10);
    w.setObjectName("file_list");
    return owner;
}

std::unique_ptr<QWidget> downloadMock()
{
    auto owner = std::make_unique<mockWnd>();
    mockWnd &w = *owner;
    w.setSubWindowFlag();
    w.setBackground("res/main/fileList/download_bg");
    const int W = w.contentSize().width();
    QWidget *bg = w.backgroundWidget();
    QLabel *status = new QLabel(QStringLiteral("下载中，请稍后..."), bg);
    status->adjustSize();
    status->move((W - status->width()) / 2, 30);
    // The places of the file text and the bar are counted in lines of this height, so they follow
    // the font in use.
    const int fh = status->fontMetrics().height();
    QLabel *file = new QLabel(QStringLiteral("正在下载：20_3_1552024000.flv"), bg);
    // Wrapping needs the fixed width set below; a long file name then goes on to the next line and
    // is not cut off.
    file->setWordWrap(true);
    file->setAlignment(Qt::AlignHCenter);
    file->setGeometry(10, fh + 50, W - 20, 3 * fh);
    QProgressBar *bar = new QProgressBar(bg);
    bar->setRange(0, 100);
    bar->setValue(42);
    bar->setTextVisible(false);
    // A third of the usual height makes a thin bar, with no text drawn in it.
    bar->setFixedSize(W - 60, bar->sizeHint().height() / 3);
    bar->move((W - bar->width()) / 2, 2 * fh + 70);
    w.setObjectName("download");
    return owner;
}

std::unique_ptr<QWidget> cmdMock()
{
    auto owner = std::make_unique<mockWnd>();
    mockWnd &w = *owner;
    w.setSubWindowFlag();
    w.setBackground("res/net_info/bg_ex");
    const int W = w.contentSize().width(), H = w.contentSize().height();
    QTextEdit *out = new QTextEdit(w.backgroundWidget());
    out->move(0, 20);
    // The text starts at 20 and ends at H - 40, which leaves a strip of 40 pixels for the close
    // button.
    out->setFixedSize(W, H - 40 - 20);
    out->setPlainText("ipconfig/all\n\nWindows IP 配置\n   主机名 . . . . . . : DESKTOP-01");
    cButton *close = button(&w, "res/main/fileList/btn_close", 0, 0);
    close->move(W / 2 - close->width() / 2, H - close->height());
    w.setObjectName("cmd");
    return owner;
}

// Every button state and an edit box, as a gallery of the kit itself.
std::unique_ptr<QWidget> galleryMock()
{
    // Columns are states and rows are button images. The states are brought about by real events
    // and settings, so the widgets draw them with their own code.
    auto owner = std::make_unique<mockWnd>();
    mockWnd &w = *owner;
    w.setBackground("res/check/bg");
    QWidget *bg = w.backgroundWidget();
    const QString captions[] = { QStringLiteral("正常"), QStringLiteral("悬停"), QStringLiteral("按下"),
        QStringLiteral("禁用 / 选中") };
    for (int s = 0; s < 4; ++s)
        label(bg, captions[s], 20 + s * 150, 62, "color:#5e6d82;");
    const char *images[]
        = { "res/main/config/btn_begin", "res/new_net_info/btn_host", "res/common/btn_page" };
    int y = 90;
    for (const char *image : images) {
        int x = 20;
        for (int s = 0; s < 4; ++s) {
            cButton *b = new cButton(bg);
            b->setImage(image);
            b->move(x, y);
            x += 150;
            // The page button carries a number and can be checked, so its last column shows the
            // checked state where the other images show the disabled one.
            if (QString(image).endsWith("btn_page")) {
                b->setText(QString::number(s + 1));
                b->setCheckable(true);
            }
            // Column 0 is left alone as the normal state. sendEvent delivers at once, so the event
            // can be a local variable.
            if (s == 1) {
                QEvent enter(QEvent::Enter);
                QApplication::sendEvent(b, &enter);
            } else if (s == 2) {
                // No release follows, so the button stays pressed for the picture. The point 3,3
                // lies inside the button, near its corner.
                QMouseEvent press(
                    QEvent::MouseButtonPress, QPointF(3, 3), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(b, &press);
            } else if (s == 3) {
                if (b->isCheckable())
                    b->setCheckedState(true);
                else
                    b->setEnabled(false);
            }
            // The row moves down once, after its last button, by the height of that button and a
            // gap of 14.
            if (s == 3)
                y += b->height() + 14;
        }
    }
    cButton *login = new cButton(bg);
    login->setImage("res/login/btn_login");
    login->move(20, y);
    y += login->height() + 14;
    cEditBox *edit = new cEditBox(bg, "res/login/edit");
    edit->move(20, y);
    edit->setPlaceholderText(QStringLiteral("Pelmar号/手机号"));
    cEditBox *focused = new cEditBox(bg, "res/common/edit");
    focused->move(330, y + 6);
    QEvent enter(QEvent::Enter);
    // The box is sent an Enter event, as if the pointer were over it; it is not given the keyboard
    // focus.
    QApplication::sendEvent(focused, &enter);
    focused->setText("12");
    cEditBox *multi = new cEditBox(bg, "res/main/commit/edit_main_commit_content_bg");
    multi->setMultiLine(true);
    multi->setPlaceholderText(QStringLiteral("请输入存证说明"));
    multi->move(20, y + 56);
    cQWHTimimg *count = new cQWHTimimg(bg);
    // An alpha of 0 makes the fill fully transparent.
    count->setBrush(QBrush(QColor(255, 255, 255, 0)));
    count->setColor(QColor(100, 100, 100, 200));
    count->setGeometry(520, y + 76, 160, 160);
    // The number to count from is given before the count is started.
    count->setStartCount(3);
    count->start(-1);
    w.setObjectName("gallery");
    return owner;
}

} // namespace mockups

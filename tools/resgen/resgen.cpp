// Draws every picture of the client's res/ folder and writes res/README.md,
// the list of them with their sizes. Window layouts place their controls from
// these sizes, so a size changed here must be checked against the layouts
// (pelmar_res_preview draws the windows from the pictures).
//
// Usage: pelmar_resgen <res-dir>     (run with QT_QPA_PLATFORM=offscreen)
//
// Text is drawn with WenQuanYi Micro Hei loaded from its file, not looked up
// by name, so the pictures do not depend on the machine's font settings.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <cstdio>
#include <functional>

namespace {

const char *const kFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// Palette: one calm blue accent, white cards, soft greys.
const QColor kBlue(0x2f, 0x7c, 0xf6);
const QColor kBlueHover(0x4b, 0x8f, 0xf8);
const QColor kBluePress(0x1f, 0x66, 0xdb);
const QColor kBlueTint(0xea, 0xf2, 0xff);
const QColor kBlueTint2(0xd6, 0xe6, 0xff);
const QColor kHeaderA(0x24, 0x5e, 0xd6);
const QColor kHeaderB(0x3a, 0x8a, 0xf2);
const QColor kText(0x1f, 0x2d, 0x3d);
const QColor kText2(0x5e, 0x6d, 0x82);
const QColor kMuted(0x98, 0xa4, 0xb3);
const QColor kBorder(0xd5, 0xdc, 0xe6);
const QColor kLine(0xe4, 0xe9, 0xf0);
const QColor kPage(0xf0, 0xf3, 0xf8);
const QColor kSoft(0xf7, 0xf9, 0xfc);
const QColor kWhite(0xff, 0xff, 0xff);
const QColor kRed(0xe5, 0x48, 0x4d);
const QColor kRedHover(0xec, 0x64, 0x68);
const QColor kRedPress(0xc8, 0x37, 0x3c);
const QColor kGreen(0x2e, 0xb8, 0x72);

QString g_family;
QString g_outDir;

struct Entry
{
    QString base;
    QSize size;
    QString files;
    QString use;
};
QList<Entry> g_entries;
bool g_failed = false;

enum State
{
    Normal,
    Hover,
    Press
};

QColor alpha(QColor c, int a)
{
    c.setAlpha(a);
    return c;
}

QFont font(int pixelSize, bool bold = false)
{
    QFont f(g_family);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QImage canvas(QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void prepare(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

void writeFile(const QString &base, const QString &suffix, const QImage &img)
{
    // base is "res/..." as the client names it; the output folder is res/.
    const QString rel = base.mid(4) + suffix + ".png";
    const QString path = g_outDir + "/" + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "resgen: cannot write %s\n", qPrintable(path));
        g_failed = true;
    }
}

void record(const QString &base, QSize size, const QString &files, const QString &use)
{
    g_entries.append({ base, size, files, use });
}

// One picture, no states.
void image(const QString &base, QSize size, const QString &use, const std::function<void(QPainter &)> &draw)
{
    QImage img = canvas(size);
    {
        QPainter p(&img);
        prepare(p);
        draw(p);
    }
    writeFile(base, "", img);
    record(base, size, ".png", use);
}

// Button pictures: normal, "_hover" and "_press".
void button(const QString &base, QSize size, const QString &use,
    const std::function<void(QPainter &, QRectF, State)> &draw)
{
    const char *suffixes[] = { "", "_hover", "_press" };
    for (int s = 0; s < 3; ++s) {
        QImage img = canvas(size);
        {
            QPainter p(&img);
            prepare(p);
            draw(p, QRectF(0, 0, size.width(), size.height()), static_cast<State>(s));
        }
        writeFile(base, suffixes[s], img);
    }
    record(base, size, ".png, _hover, _press", use);
}

// Edit box pictures: normal and "_focus".
void editBox(const QString &base, QSize size, const QString &use,
    const std::function<void(QPainter &, QRectF, bool)> &draw)
{
    for (int s = 0; s < 2; ++s) {
        QImage img = canvas(size);
        {
            QPainter p(&img);
            prepare(p);
            draw(p, QRectF(0, 0, size.width(), size.height()), s == 1);
        }
        writeFile(base, s == 1 ? "_focus" : "", img);
    }
    record(base, size, ".png, _focus", use);
}

// ---------------------------------------------------------------- shapes

void roundRect(QPainter &p, QRectF r, qreal radius, const QBrush &fill, QColor border = QColor(),
    qreal borderWidth = 1.0)
{
    if (border.isValid() && border.alpha() > 0) {
        const qreal h = borderWidth / 2;
        r = r.adjusted(h, h, -h, -h);
        p.setPen(QPen(border, borderWidth));
    } else {
        p.setPen(Qt::NoPen);
    }
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
}

void text(QPainter &p, QRectF r, const QString &s, const QFont &f, QColor c, int flags = Qt::AlignCenter)
{
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, flags, s);
}

qreal textWidth(const QString &s, const QFont &f)
{
    return QFontMetricsF(f).horizontalAdvance(s);
}

QLinearGradient headerGradient(QRectF r)
{
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, kHeaderA);
    g.setColorAt(1, kHeaderB);
    return g;
}

// Blue band with two faint circles on its right: the header of every window.
void header(QPainter &p, QRectF r)
{
    p.save();
    p.setClipRect(r);
    p.fillRect(r, headerGradient(r));
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(kWhite, 14));
    p.drawEllipse(QPointF(r.right() - 60, r.top() - 10), r.height() * 1.2, r.height() * 1.2);
    p.setBrush(alpha(kWhite, 10));
    p.drawEllipse(QPointF(r.right() - 200, r.bottom() + 30), r.height() * 0.9, r.height() * 0.9);
    p.restore();
}

QPen roundPen(QColor c, qreal w)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// ---------------------------------------------------------------- icons
// Each draws into a square centred on c with side s.

void iconClose(QPainter &p, QPointF c, qreal s, QColor col)
{
    const qreal h = s / 2;
    p.setPen(roundPen(col, 1.6));
    p.drawLine(QPointF(c.x() - h, c.y() - h), QPointF(c.x() + h, c.y() + h));
    p.drawLine(QPointF(c.x() + h, c.y() - h), QPointF(c.x() - h, c.y() + h));
}

void iconMin(QPainter &p, QPointF c, qreal s, QColor col)
{
    p.setPen(roundPen(col, 1.6));
    p.drawLine(QPointF(c.x() - s / 2, c.y()), QPointF(c.x() + s / 2, c.y()));
}

// dir: 0 left, 1 right, 2 up, 3 down.
void chevron(QPainter &p, QPointF c, qreal s, QColor col, int dir, qreal width = 1.6)
{
    const qreal a = s / 2, b = s / 4;
    QPolygonF poly;
    switch (dir) {
    case 0:
        poly << QPointF(c.x() + b, c.y() - a) << QPointF(c.x() - b, c.y()) << QPointF(c.x() + b, c.y() + a);
        break;
    case 1:
        poly << QPointF(c.x() - b, c.y() - a) << QPointF(c.x() + b, c.y()) << QPointF(c.x() - b, c.y() + a);
        break;
    case 2:
        poly << QPointF(c.x() - a, c.y() + b) << QPointF(c.x(), c.y() - b) << QPointF(c.x() + a, c.y() + b);
        break;
    default:
        poly << QPointF(c.x() - a, c.y() - b) << QPointF(c.x(), c.y() + b) << QPointF(c.x() + a, c.y() - b);
        break;
    }
    p.setPen(roundPen(col, width));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(poly);
}

void iconRefresh(QPainter &p, QPointF c, qreal s, QColor col)
{
    const qreal r = s / 2;
    QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    p.setPen(roundPen(col, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(box, 60 * 16, 290 * 16);
    // Arrow head at the arc's start (60 degrees).
    const QPointF tip(c.x() + r * 0.5, c.y() - r * 0.866);
    QPolygonF head;
    head << QPointF(tip.x() - 4.2, tip.y() - 2.6) << QPointF(tip.x() + 1.2, tip.y() + 0.2)
         << QPointF(tip.x() - 3.2, tip.y() + 3.8);
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    p.drawPolygon(head);
}

void iconStopSquare(QPainter &p, QPointF c, qreal s, QColor col)
{
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    p.drawRoundedRect(QRectF(c.x() - s / 2, c.y() - s / 2, s, s), s * 0.18, s * 0.18);
}

void iconMonitor(QPainter &p, QPointF c, qreal s, QColor col, QColor dot)
{
    const QRectF screen(c.x() - s / 2, c.y() - s * 0.42, s, s * 0.66);
    p.setPen(roundPen(col, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(screen, 3, 3);
    p.drawLine(QPointF(c.x(), screen.bottom()), QPointF(c.x(), screen.bottom() + s * 0.14));
    p.drawLine(QPointF(c.x() - s * 0.22, screen.bottom() + s * 0.16),
        QPointF(c.x() + s * 0.22, screen.bottom() + s * 0.16));
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(screen.center(), s * 0.12, s * 0.12);
}

void iconList(QPainter &p, QPointF c, qreal s, QColor col)
{
    const QRectF doc(c.x() - s * 0.38, c.y() - s / 2, s * 0.76, s);
    p.setPen(roundPen(col, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(doc, 3, 3);
    for (int i = 0; i < 3; ++i) {
        const qreal y = doc.top() + s * (0.28 + 0.22 * i);
        p.drawLine(QPointF(doc.left() + s * 0.16, y), QPointF(doc.right() - s * 0.16, y));
    }
}

void iconInfo(QPainter &p, QPointF c, qreal s, QColor col)
{
    p.setPen(roundPen(col, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, s / 2, s / 2);
    p.drawLine(QPointF(c.x(), c.y() - s * 0.04), QPointF(c.x(), c.y() + s * 0.24));
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    p.drawEllipse(QPointF(c.x(), c.y() - s * 0.22), 1.6, 1.6);
}

void iconPower(QPainter &p, QPointF c, qreal s, QColor col)
{
    const qreal r = s / 2;
    p.setPen(roundPen(col, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 120 * 16, 300 * 16);
    p.drawLine(QPointF(c.x(), c.y() - r - 1), QPointF(c.x(), c.y() - r * 0.15));
}

void qrFinder(QPainter &p, QRectF r, QColor col)
{
    const qreal m = r.width() / 7;
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    QPainterPath path;
    path.addRect(r);
    path.addRect(r.adjusted(m, m, -m, -m));
    path.setFillRule(Qt::OddEvenFill);
    p.drawPath(path);
    p.drawRect(r.adjusted(2 * m, 2 * m, -2 * m, -2 * m));
}

void iconQr(QPainter &p, QRectF r, QColor col)
{
    const qreal f = r.width() * 0.42;
    qrFinder(p, QRectF(r.left(), r.top(), f, f), col);
    qrFinder(p, QRectF(r.right() - f, r.top(), f, f), col);
    qrFinder(p, QRectF(r.left(), r.bottom() - f, f, f), col);
    const qreal m = r.width() / 10;
    const int cells[][2] = { { 6, 6 }, { 8, 6 }, { 7, 7 }, { 9, 8 }, { 6, 9 }, { 8, 9 }, { 9, 9 }, { 7, 8 } };
    p.setBrush(col);
    for (const auto &cell : cells)
        p.drawRect(QRectF(r.left() + cell[0] * m, r.top() + cell[1] * m, m, m));
}

void iconPhone(QPainter &p, QRectF r, QColor col)
{
    p.setPen(QPen(col, 2.2));
    p.setBrush(kWhite);
    p.drawRoundedRect(r.adjusted(1.1, 1.1, -1.1, -1.1), r.width() * 0.16, r.width() * 0.16);
    const QRectF screen
        = r.adjusted(r.width() * 0.16, r.height() * 0.14, -r.width() * 0.16, -r.height() * 0.2);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlueTint);
    p.drawRect(screen);
    iconQr(p,
        QRectF(screen.center().x() - screen.width() * 0.32, screen.center().y() - screen.width() * 0.32,
            screen.width() * 0.64, screen.width() * 0.64),
        col);
    p.setBrush(col);
    p.drawEllipse(QPointF(r.center().x(), r.bottom() - r.height() * 0.1), 2.0, 2.0);
}

void iconCheck(QPainter &p, QPointF c, qreal s, QColor col, qreal w = 2.0)
{
    QPolygonF poly;
    poly << QPointF(c.x() - s * 0.42, c.y()) << QPointF(c.x() - s * 0.12, c.y() + s * 0.3)
         << QPointF(c.x() + s * 0.44, c.y() - s * 0.3);
    p.setPen(roundPen(col, w));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(poly);
}

// The brand mark: a rounded square holding a screen with a record dot.
void brandMark(QPainter &p, QRectF r, bool onBlue)
{
    if (onBlue) {
        roundRect(p, r, r.width() * 0.26, kWhite);
        iconMonitor(p, r.center() + QPointF(0, r.height() * 0.04), r.width() * 0.56, kBlue, kRed);
    } else {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, kHeaderB);
        g.setColorAt(1, kHeaderA);
        roundRect(p, r, r.width() * 0.26, g);
        iconMonitor(p, r.center() + QPointF(0, r.height() * 0.04), r.width() * 0.56, kWhite, kWhite);
    }
}

// Mark plus "Pelmar" and a subtitle; white on blue or dark on white.
void logo(QPainter &p, QRectF r, bool onBlue, int nameSize, int subSize, const QString &sub)
{
    const qreal markSide = r.height();
    brandMark(p, QRectF(r.left(), r.top(), markSide, markSide), onBlue);
    const qreal x = r.left() + markSide + markSide * 0.28;
    const QColor nameColor = onBlue ? kWhite : kText;
    const QColor subColor = onBlue ? alpha(kWhite, 215) : kText2;
    if (sub.isEmpty()) {
        text(p, QRectF(x, r.top(), r.right() - x, r.height()), "Pelmar", font(nameSize, true), nameColor,
            Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    const QFont nameFont = font(nameSize, true);
    const qreal nameW = textWidth("Pelmar", nameFont);
    if (subSize > nameSize * 0.7) {
        // One line: name, a thin bar, subtitle.
        text(p, QRectF(x, r.top(), nameW + 2, r.height()), "Pelmar", nameFont, nameColor,
            Qt::AlignLeft | Qt::AlignVCenter);
        const qreal barX = x + nameW + 9;
        p.setPen(QPen(alpha(nameColor, 120), 1));
        p.drawLine(QPointF(barX + 0.5, r.top() + r.height() * 0.28),
            QPointF(barX + 0.5, r.bottom() - r.height() * 0.28));
        text(p, QRectF(barX + 9, r.top(), r.right() - barX - 9, r.height()), sub, font(subSize), subColor,
            Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        const qreal nameH = r.height() * 0.6;
        text(p, QRectF(x, r.top() - 1, r.right() - x, nameH), "Pelmar", nameFont, nameColor,
            Qt::AlignLeft | Qt::AlignVCenter);
        text(p, QRectF(x + 1, r.top() + nameH - 1, r.right() - x, r.height() - nameH), sub, font(subSize),
            subColor, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// ---------------------------------------------------------------- button looks

struct Look
{
    QColor fill;
    QColor border;
    QColor fg;
};

Look primaryLook(State s)
{
    switch (s) {
    case Hover:
        return { kBlueHover, QColor(), kWhite };
    case Press:
        return { kBluePress, QColor(), kWhite };
    default:
        return { kBlue, QColor(), kWhite };
    }
}

Look dangerLook(State s)
{
    switch (s) {
    case Hover:
        return { kRedHover, QColor(), kWhite };
    case Press:
        return { kRedPress, QColor(), kWhite };
    default:
        return { kRed, QColor(), kWhite };
    }
}

Look secondaryLook(State s)
{
    switch (s) {
    case Hover:
        return { QColor(0xf3, 0xf8, 0xff), kBlue, kBlue };
    case Press:
        return { kBlueTint2, kBluePress, kBluePress };
    default:
        return { kWhite, kBorder, kText };
    }
}

Look linkLook(State s)
{
    switch (s) {
    case Hover:
        return { Qt::transparent, QColor(), kBlue };
    case Press:
        return { Qt::transparent, QColor(), kBluePress };
    default:
        return { Qt::transparent, QColor(), kText2 };
    }
}

// Filled or outlined button with an optional icon before the text.
void textButton(const QString &base, QSize size, const QString &label, std::function<Look(State)> look,
    int fontPx, const QString &use, qreal radius = 4,
    std::function<void(QPainter &, QPointF, QColor)> icon = nullptr, qreal iconSide = 0)
{
    button(base, size, use, [=](QPainter &p, QRectF r, State s) {
        const Look l = look(s);
        if (l.fill.alpha() > 0 || l.border.isValid())
            roundRect(p, r, radius, l.fill, l.border);
        const QFont f = font(fontPx, false);
        const qreal tw = textWidth(label, f);
        const qreal gap = icon ? 7 : 0;
        const qreal total = tw + (icon ? iconSide + gap : 0);
        qreal x = r.center().x() - total / 2;
        if (icon) {
            icon(p, QPointF(x + iconSide / 2, r.center().y()), l.fg);
            x += iconSide + gap;
        }
        text(p, QRectF(x, r.top(), tw + 2, r.height()), label, f, l.fg, Qt::AlignLeft | Qt::AlignVCenter);
        if (s == Hover && look(Normal).fill.alpha() == 0 && !look(Normal).border.isValid()) {
            // Links get an underline on hover.
            const qreal y = r.center().y() + fontPx * 0.62;
            p.setPen(QPen(alpha(l.fg, 160), 1));
            p.drawLine(QPointF(x, y), QPointF(x + tw, y));
        }
    });
}

// Glyph button on a blue header: transparent, a soft white square on hover.
void headerIconButton(const QString &base, QSize size, bool isClose, const QString &use,
    std::function<void(QPainter &, QPointF, QColor)> glyph)
{
    button(base, size, use, [=](QPainter &p, QRectF r, State s) {
        if (s == Hover)
            roundRect(p, r, 5, isClose ? kRed : alpha(kWhite, 46));
        else if (s == Press)
            roundRect(p, r, 5, isClose ? kRedPress : alpha(kWhite, 80));
        glyph(p, r.center(), s == Normal ? alpha(kWhite, 235) : kWhite);
    });
}

// Small square frame of the pager with a glyph (or nothing: page numbers are
// drawn over it by the button).
void pagerButton(const QString &base, QSize size, const QString &use,
    std::function<void(QPainter &, QPointF, QColor)> glyph)
{
    button(base, size, use, [=](QPainter &p, QRectF r, State s) {
        Look l = secondaryLook(s);
        if (s == Normal)
            l.fg = kText2;
        roundRect(p, r, 4, l.fill, l.border, s == Press ? 1.4 : 1.0);
        if (glyph)
            glyph(p, r.center(), l.fg);
    });
}

// ---------------------------------------------------------------- edit boxes

void plainEdit(QPainter &p, QRectF r, bool focus, qreal radius = 4)
{
    if (focus) {
        // A soft blue halo inside the box keeps the picture's size.
        roundRect(p, r, radius, kWhite, kBlue, 1.4);
        roundRect(p, r.adjusted(1.4, 1.4, -1.4, -1.4), radius - 1, Qt::NoBrush, alpha(kBlue, 45), 2.0);
    } else {
        roundRect(p, r, radius, kWhite, kBorder, 1.0);
    }
}

// ---------------------------------------------------------------- pictures

void common()
{
    const QSize title(30, 30);
    headerIconButton("res/common/btn_close", title, true,
        "close button on a blue header (login, main window)",
        [](QPainter &p, QPointF c, QColor col) { iconClose(p, c, 10, col); });
    headerIconButton("res/common/btn_min", title, false,
        "minimise button on a blue header (login, main window)",
        [](QPainter &p, QPointF c, QColor col) { iconMin(p, c + QPointF(0, 1), 12, col); });

    const QSize pg(30, 30);
    pagerButton("res/common/btn_page", pg,
        "page-number button of the pager (number drawn over it; _press = current page)", nullptr);
    pagerButton("res/common/btn_page_first", pg, "pager: first page", [](QPainter &p, QPointF c, QColor col) {
        chevron(p, c + QPointF(2, 0), 10, col, 0);
        p.setPen(roundPen(col, 1.6));
        p.drawLine(QPointF(c.x() - 4, c.y() - 5), QPointF(c.x() - 4, c.y() + 5));
    });
    pagerButton("res/common/btn_page_last", pg, "pager: last page", [](QPainter &p, QPointF c, QColor col) {
        chevron(p, c - QPointF(2, 0), 10, col, 1);
        p.setPen(roundPen(col, 1.6));
        p.drawLine(QPointF(c.x() + 4, c.y() - 5), QPointF(c.x() + 4, c.y() + 5));
    });
    pagerButton("res/common/btn_page_up", pg, "pager: previous page",
        [](QPainter &p, QPointF c, QColor col) { chevron(p, c, 10, col, 0); });
    pagerButton("res/common/btn_page_down", pg, "pager: next page",
        [](QPainter &p, QPointF c, QColor col) { chevron(p, c, 10, col, 1); });
    pagerButton("res/common/btn_refresh", pg, "pager: refresh the record list",
        [](QPainter &p, QPointF c, QColor col) { iconRefresh(p, c, 12, col); });
    textButton("res/common/btn_go", QSize(48, 30), QStringLiteral("确定"), secondaryLook, 13,
        "pager: go to the page typed in the box");
    editBox("res/common/edit", QSize(56, 30), "pager: go-to-page box (line editor 26 x 15 at 15, 7)",
        [](QPainter &p, QRectF r, bool focus) { plainEdit(p, r, focus); });
}

void login()
{
    const QSize bg(640, 600);
    image("res/login/login_bg", bg, "login window background; header strip 85 high is the drag area",
        [&](QPainter &p) {
            const QRectF all(0, 0, bg.width(), bg.height());
            p.fillRect(all, kWhite);
            header(p, QRectF(0, 0, bg.width(), 85));
            text(p, QRectF(22, 0, 400, 46), QStringLiteral("Pelmar 录屏取证客户端"), font(14),
                alpha(kWhite, 230), Qt::AlignLeft | Qt::AlignVCenter);
        });
    image("res/login/logo", QSize(260, 60), "brand logo, centred at y = 115", [](QPainter &p) {
        logo(p, QRectF(2, 2, 256, 56), false, 30, 14, QStringLiteral("在线录屏取证平台"));
    });
    image("res/login/intro", QSize(120, 30), "heading of the password form at (account box x, 225)",
        [](QPainter &p) {
            text(p, QRectF(0, 0, 120, 26), QStringLiteral("账号密码登录"), font(18, true), kText,
                Qt::AlignLeft | Qt::AlignVCenter);
            roundRect(p, QRectF(1, 26, 28, 3), 1.5, kBlue);
        });
    image(
        "res/login/img_nor_ewm", QSize(118, 30), "hint bubble left of the QR switch button", [](QPainter &p) {
            QPainterPath bubble;
            bubble.addRoundedRect(QRectF(0.5, 3.5, 108, 23), 4, 4);
            QPolygonF tail;
            tail << QPointF(108, 10) << QPointF(114, 15) << QPointF(108, 20);
            bubble.addPolygon(tail);
            bubble = bubble.simplified();
            p.setPen(QPen(kBlueTint2, 1));
            p.setBrush(kBlueTint);
            p.drawPath(bubble);
            text(p, QRectF(0, 3, 108, 24), QStringLiteral("扫码登录更安全"), font(12), kBlue);
        });
    button("res/login/btn_ewm", QSize(30, 30), "switch to the QR login panel",
        [](QPainter &p, QRectF r, State s) {
            const QColor c = s == Normal ? kText2 : (s == Hover ? kBlue : kBluePress);
            if (s != Normal)
                roundRect(p, r, 4, s == Hover ? kBlueTint : kBlueTint2);
            iconQr(p, r.adjusted(6, 6, -6, -6), c);
        });
    editBox("res/login/edit", QSize(280, 42),
        "account, password and code boxes (line editor 250 x 21 at 15, 10)",
        [](QPainter &p, QRectF r, bool focus) { plainEdit(p, r, focus, 5); });
    textButton("res/login/btn_login", QSize(280, 44), QStringLiteral("登    录"), primaryLook, 16,
        "login button, 20 px under the code box", 5);
    textButton("res/login/btn_forget_pwd", QSize(60, 20), QStringLiteral("忘记密码"), linkLook, 13,
        "link, left of the separator");
    image("res/login/img_nor_split", QSize(1, 20), "separator between the two links (same height as they)",
        [](QPainter &p) { p.fillRect(QRect(0, 3, 1, 14), kBorder); });
    textButton("res/login/btn_nor_reg", QSize(60, 20), QStringLiteral("注册账号"), linkLook, 13,
        "link, right-aligned with the edit boxes");
    image("res/login/img_ewm_ewm", QSize(180, 180),
        "frame behind the 180 x 180 QR code (same top-left, y = 185)", [](QPainter &p) {
            roundRect(p, QRectF(0, 0, 180, 180), 6, kWhite, kBorder);
            const qreal l = 22, m = 6;
            p.setPen(roundPen(kBlue, 3));
            const QRectF b(m, m, 180 - 2 * m, 180 - 2 * m);
            p.drawPolyline(QPolygonF()
                << QPointF(b.left(), b.top() + l) << b.topLeft() << QPointF(b.left() + l, b.top()));
            p.drawPolyline(QPolygonF()
                << QPointF(b.right() - l, b.top()) << b.topRight() << QPointF(b.right(), b.top() + l));
            p.drawPolyline(QPolygonF()
                << QPointF(b.left(), b.bottom() - l) << b.bottomLeft() << QPointF(b.left() + l, b.bottom()));
            p.drawPolyline(QPolygonF() << QPointF(b.right() - l, b.bottom()) << b.bottomRight()
                                       << QPointF(b.right(), b.bottom() - l));
            text(p, QRectF(0, 0, 180, 180), QStringLiteral("二维码加载中…"), font(13), kMuted);
        });
    textButton("res/login/btn_ewm_show_login", QSize(56, 20), QStringLiteral("密码登录"), linkLook, 13,
        "QR panel: back to the password login");
    image("res/login/img_ewm_split", QSize(1, 20), "QR panel separator (same height as the links)",
        [](QPainter &p) { p.fillRect(QRect(0, 3, 1, 14), kBorder); });
    textButton("res/login/btn_ewm_reg", QSize(30, 20), QStringLiteral("注册"), linkLook, 13,
        "QR panel: register link");
    image("res/login/qr", QSize(44, 60), "phone picture of the QR hint row (shown at scale 0.7: 30 x 42)",
        [](QPainter &p) { iconPhone(p, QRectF(2, 1, 40, 58), kBlue); });
}

void mainWindow()
{
    const QSize bg(910, 590);
    image("res/main/main_bg", bg,
        "main window background: header 0-110 (drag area), capture shell 910 x 470 at (0, 115), page card x "
        "112-906",
        [&](QPainter &p) {
            p.fillRect(QRectF(0, 0, bg.width(), bg.height()), kPage);
            header(p, QRectF(0, 0, bg.width(), 110));
            // White card behind the pages (page origin 110, 115; 810 x 470, clipped at 910).
            roundRect(p, QRectF(112, 117, 794, 467), 8, kWhite, kLine);
        });
    // The name alone: the window writes the open page's title beside it.
    image("res/main/logo", QSize(190, 30), "logo at (10, 5) on the header; the page title follows it",
        [](QPainter &p) { logo(p, QRectF(0, 1, 188, 28), true, 17, 13, QString()); });
    button("res/main/btn_top_cap", QSize(96, 72), "top tab at (10, 38), checked = press picture",
        [](QPainter &p, QRectF r, State s) {
            if (s == Hover)
                roundRect(p, r.adjusted(0, 0, 0, 6), 8, alpha(kWhite, 30));
            else if (s == Press) {
                roundRect(p, r.adjusted(0, 0, 0, 6), 8, alpha(kWhite, 52));
                roundRect(p, QRectF(r.center().x() - 16, r.bottom() - 4, 32, 4), 2, kWhite);
            }
            const QColor c = s == Normal ? alpha(kWhite, 215) : kWhite;
            iconMonitor(p, QPointF(r.center().x(), 26), 28, c, s == Normal ? alpha(kWhite, 215) : kWhite);
            text(p, QRectF(0, 44, r.width(), 20), QStringLiteral("录屏取证"), font(14), c);
        });
    image("res/main/head", QSize(30, 30), "avatar, left of the user name", [](QPainter &p) {
        p.setPen(QPen(alpha(kWhite, 230), 1.5));
        p.setBrush(kBlueTint);
        p.drawEllipse(QRectF(1, 1, 28, 28));
        p.save();
        QPainterPath clip;
        clip.addEllipse(QRectF(2, 2, 26, 26));
        p.setClipPath(clip);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x8f, 0xb4, 0xf5));
        p.drawEllipse(QPointF(15, 12), 5.2, 5.2);
        p.drawEllipse(QRectF(5.5, 19, 19, 16));
        p.restore();
    });
    button("res/main/btn_logout", QSize(52, 24), "log-out button on the header",
        [](QPainter &p, QRectF r, State s) {
            if (s == Hover)
                roundRect(p, r, 4, alpha(kWhite, 40));
            else if (s == Press)
                roundRect(p, r, 4, alpha(kWhite, 72));
            const QColor c = s == Normal ? alpha(kWhite, 225) : kWhite;
            iconPower(p, QPointF(13, r.center().y()), 10, c);
            text(p, QRectF(22, 0, 28, r.height()), QStringLiteral("退出"), font(13), c,
                Qt::AlignLeft | Qt::AlignVCenter);
        });

    // Left bar of the capture shell: checked = press picture.
    struct Left
    {
        const char *base;
        QString label;
        int icon;
    };
    const Left left[] = {
        { "res/main/tidecast/btn_tidecast_left_bar_record", QStringLiteral("取证记录"), 0 },
        { "res/main/tidecast/btn_tidecast_left_bar_cap", QStringLiteral("录屏取证"), 1 },
        { "res/main/tidecast/btn_tidecast_left_bar_intro", QStringLiteral("使用说明"), 2 },
    };
    for (const Left &l : left) {
        const int icon = l.icon;
        const QString label = l.label;
        button(l.base, QSize(96, 84),
            "left bar of the capture shell (7 px apart from (7, 7)), checked = press picture",
            [icon, label](QPainter &p, QRectF r, State s) {
                QColor c = kText2;
                if (s == Hover) {
                    roundRect(p, r, 8, kBlueTint);
                    c = kBlue;
                } else if (s == Press) {
                    QLinearGradient g(r.topLeft(), r.bottomRight());
                    g.setColorAt(0, kBlueHover);
                    g.setColorAt(1, kBlue);
                    roundRect(p, r, 8, g);
                    c = kWhite;
                }
                const QPointF ic(r.center().x(), 32);
                if (icon == 0)
                    iconList(p, ic, 24, c);
                else if (icon == 1)
                    iconMonitor(p, ic, 28, c, s == Press ? kWhite : kRed);
                else
                    iconInfo(p, ic, 24, c);
                text(p, QRectF(0, 52, r.width(), 20), label, font(14), c);
            });
    }

    image("res/main/config/edit_bg", QSize(700, 260),
        "capture page: address frame at (50, 154); editor 670 x 140 at (15, 15); button strip at the bottom",
        [](QPainter &p) {
            const QRectF r(0, 0, 700, 260);
            QPainterPath outer;
            outer.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            p.setPen(Qt::NoPen);
            p.setBrush(kWhite);
            p.drawPath(outer);
            p.save();
            p.setClipPath(outer);
            p.fillRect(QRectF(0, 204, 700, 56), kSoft);
            p.restore();
            p.setPen(QPen(kLine, 1));
            p.drawLine(QPointF(1, 204.5), QPointF(699, 204.5));
            p.setPen(QPen(kBorder, 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(outer);
            text(p, QRectF(16, 166, 660, 24), QStringLiteral("网址以“www”开头，例如：www.example.com/page"),
                font(12), kMuted, Qt::AlignLeft | Qt::AlignVCenter);
        });
    textButton(
        "res/main/config/btn_begin", QSize(128, 40), QStringLiteral("开始录制"), primaryLook, 15,
        "capture page: begin (inside the address frame, bottom-left)", 5,
        [](QPainter &p, QPointF c, QColor col) {
            p.setPen(Qt::NoPen);
            p.setBrush(col);
            p.drawEllipse(c, 6, 6);
        },
        12);
    textButton(
        "res/main/config/btn_stop", QSize(128, 40), QStringLiteral("停止录制"), dangerLook, 15,
        "capture page: stop (same place as begin)", 5,
        [](QPainter &p, QPointF c, QColor col) { iconStopSquare(p, c, 11, col); }, 11);
    image("res/main/config/img_split", QSize(1, 30), "capture page: separator right of begin/stop",
        [](QPainter &p) { p.fillRect(QRect(0, 0, 1, 30), kBorder); });

    textButton("res/main/record/btn_record_commit", QSize(72, 26), QStringLiteral("提交存证"), secondaryLook,
        12, "record table, actions column: commit", 4);
    textButton("res/main/fileList/btn_download", QSize(56, 26), QStringLiteral("下载"), primaryLook, 12,
        "record and file tables: download", 4);
    textButton("res/main/fileList/btn_close", QSize(88, 30), QStringLiteral("关闭"), secondaryLook, 13,
        "close button at the bottom of the file list and command output windows", 4);
    image("res/main/fileList/bg", QSize(460, 360),
        "file list window: table 420 x 290 at (10, 10), close button below", [](QPainter &p) {
            p.fillRect(QRectF(0, 0, 460, 360), kWhite);
            p.fillRect(QRectF(0, 302, 460, 58), kSoft);
            p.fillRect(QRectF(0, 302, 460, 1), kLine);
        });
    image("res/main/fileList/download_bg", QSize(360, 150), "download progress window", [](QPainter &p) {
        p.fillRect(QRectF(0, 0, 360, 150), kWhite);
        p.fillRect(QRectF(0, 0, 360, 4), headerGradient(QRectF(0, 0, 360, 4)));
    });

    image("res/main/commit/main_commit_wnd_bg", QSize(520, 355),
        "commit window (no shadow): title box at (20, 25), description box at (20, 80), commit button "
        "centred at y 295",
        [](QPainter &p) {
            roundRect(p, QRectF(0, 0, 520, 355), 6, kWhite, kBorder);
            QPainterPath top;
            top.addRoundedRect(QRectF(0.5, 0.5, 519, 10), 6, 6);
            p.save();
            p.setClipRect(QRectF(0, 0, 520, 4));
            p.setPen(Qt::NoPen);
            p.setBrush(headerGradient(QRectF(0, 0, 520, 4)));
            p.drawPath(top);
            p.restore();
        });
    button("res/main/commit/btn_close", QSize(24, 24), "commit window close, at (W - 39, 15)",
        [](QPainter &p, QRectF r, State s) {
            if (s != Normal)
                p.setPen(Qt::NoPen), p.setBrush(s == Hover ? kPage : kBorder),
                    p.drawEllipse(r.adjusted(1, 1, -1, -1));
            iconClose(p, r.center(), 8, s == Normal ? kMuted : kText);
        });
    editBox("res/main/commit/edit_main_commit_title_bg", QSize(450, 40), "commit window: title box",
        [](QPainter &p, QRectF r, bool focus) { plainEdit(p, r, focus, 5); });
    editBox("res/main/commit/edit_main_commit_content_bg", QSize(480, 200),
        "commit window: description box (multi-line editor 450 x 170 at 15, 15)",
        [](QPainter &p, QRectF r, bool focus) { plainEdit(p, r, focus, 5); });
    textButton("res/main/commit/btn_commit", QSize(160, 40), QStringLiteral("提交存证"), primaryLook, 15,
        "commit window: commit", 5);
}

void netInfo()
{
    const QSize bg(760, 480);
    image("res/new_net_info/bg", bg,
        "recording window, expanded: header 0-80, boxes from y 105, button column at x 620, info row under y "
        "430",
        [&](QPainter &p) {
            p.fillRect(QRectF(0, 0, bg.width(), bg.height()), kPage);
            header(p, QRectF(0, 0, bg.width(), 80));
            p.fillRect(QRectF(0, 430, bg.width(), 50), kWhite);
        });
    image("res/new_net_info/bg_small", QSize(440, 80),
        "recording window, collapsed (everything beyond it is clipped)",
        [](QPainter &p) { header(p, QRectF(0, 0, 440, 80)); });
    button("res/new_net_info/btn_stop", QSize(36, 36), "recording window: stop (on the blue header)",
        [](QPainter &p, QRectF r, State s) {
            const QColor fill = s == Normal ? kRed : (s == Hover ? kRedHover : kRedPress);
            p.setPen(QPen(alpha(kWhite, s == Normal ? 200 : 255), 2));
            p.setBrush(fill);
            p.drawEllipse(r.center(), 15, 15);
            iconStopSquare(p, r.center(), 10, kWhite);
        });
    image("res/new_net_info/img_split", QSize(760, 1),
        "recording window: line above the info row at (0, H - 50)",
        [](QPainter &p) { p.fillRect(QRect(0, 0, 760, 1), kBorder); });
    image("res/new_net_info/url_bg", QSize(580, 40), "frame of the address editor at (20, 105)",
        [](QPainter &p) { plainEdit(p, QRectF(0, 0, 580, 40), false, 5); });
    image("res/new_net_info/ping_bg", QSize(270, 235), "frame of the ping view at (20, 185)",
        [](QPainter &p) { plainEdit(p, QRectF(0, 0, 270, 235), false, 5); });
    image("res/new_net_info/tracert_bg", QSize(300, 235), "frame of the tracert view at (300, 185)",
        [](QPainter &p) { plainEdit(p, QRectF(0, 0, 300, 235), false, 5); });
    textButton("res/new_net_info/btn_jump", QSize(120, 34), QStringLiteral("跳转"), primaryLook, 14,
        "button column (x = W - 140), 1st", 4);
    textButton("res/new_net_info/btn_host", QSize(120, 34), QStringLiteral("hosts文件"), secondaryLook, 14,
        "button column, 2nd", 4);
    textButton("res/new_net_info/btn_proc", QSize(120, 34), QStringLiteral("查看系统进程"), secondaryLook, 14,
        "button column, 3rd", 4);
    textButton("res/new_net_info/btn_ipconfig", QSize(120, 34), QStringLiteral("ipconfig /all"),
        secondaryLook, 14, "button column, 4th", 4);
    textButton("res/new_net_info/btn_cap", QSize(120, 34), QStringLiteral("远程网址截屏"), secondaryLook, 14,
        "button column, 5th", 4);

    button("res/net_info/btn_more", QSize(20, 20), "expand the collapsed recording window (on blue)",
        [](QPainter &p, QRectF r, State s) {
            p.setPen(Qt::NoPen);
            p.setBrush(alpha(kWhite, s == Normal ? 40 : (s == Hover ? 80 : 120)));
            p.drawEllipse(r.adjusted(1, 1, -1, -1));
            chevron(p, r.center() + QPointF(0, 0.5), 8, kWhite, 3, 1.8);
        });
    button("res/net_info/btn_retract", QSize(20, 20), "collapse the recording window (on the white info row)",
        [](QPainter &p, QRectF r, State s) {
            p.setPen(Qt::NoPen);
            p.setBrush(s == Normal ? kPage : (s == Hover ? kBlueTint : kBlueTint2));
            p.drawEllipse(r.adjusted(1, 1, -1, -1));
            chevron(p, r.center() - QPointF(0, 0.5), 8, s == Normal ? kText2 : kBlue, 2, 1.8);
        });
    image("res/net_info/bg_ex", QSize(600, 460),
        "command output window: view 600 x 400 at (0, 20), close button below", [](QPainter &p) {
            p.fillRect(QRectF(0, 0, 600, 460), kWhite);
            p.fillRect(QRectF(0, 0, 600, 20), kSoft);
            p.fillRect(QRectF(0, 0, 600, 4), headerGradient(QRectF(0, 0, 600, 4)));
            p.fillRect(QRectF(0, 420, 600, 40), kSoft);
        });
}

// ---------------------------------------------------------------- wizard

const QStringList &stations()
{
    static const QStringList names
        = { QStringLiteral("系统进程"), QStringLiteral("浏览器"), QStringLiteral("hosts文件"),
              QStringLiteral("网络配置"), QStringLiteral("Ping"), QStringLiteral("Tracert") };
    return names;
}

// The row of check stations at the top of a wizard picture; `current` is the
// 0-based station, -1 for the introduction.
void stepper(QPainter &p, int current)
{
    const int n = stations().size();
    const qreal left = 70, right = 590, y = 26;
    const qreal step = (right - left) / (n - 1);
    for (int i = 0; i < n - 1; ++i) {
        const bool done = current > i;
        p.setPen(QPen(done ? kBlue : kLine, 2));
        p.drawLine(QPointF(left + i * step + 11, y), QPointF(left + (i + 1) * step - 11, y));
    }
    for (int i = 0; i < n; ++i) {
        const QPointF c(left + i * step, y);
        const bool done = current > i;
        const bool now = current == i;
        if (now) {
            p.setPen(Qt::NoPen);
            p.setBrush(alpha(kBlue, 40));
            p.drawEllipse(c, 14, 14);
        }
        p.setPen(done || now ? Qt::NoPen : QPen(kBorder, 1.5));
        p.setBrush(done || now ? kBlue : kWhite);
        p.drawEllipse(c, 10, 10);
        if (done)
            iconCheck(p, c, 10, kWhite, 1.8);
        else
            text(p, QRectF(c.x() - 10, c.y() - 10, 20, 20), QString::number(i + 1), font(12, now),
                now ? kWhite : kMuted);
        text(p, QRectF(c.x() - 50, 42, 100, 18), stations()[i], font(12, now),
            now ? kBlue : (done ? kText2 : kMuted));
    }
}

void wizardCard(QPainter &p)
{
    roundRect(p, QRectF(0, 0, 660, 500), 8, kWhite);
    p.fillRect(QRectF(24, 70, 612, 1), kLine);
}

void wizardTitle(QPainter &p, const QString &title, qreal y = 76)
{
    roundRect(p, QRectF(24, y + 5, 4, 18), 2, kBlue);
    text(p, QRectF(36, y, 600, 28), title, font(19, true), kText, Qt::AlignLeft | Qt::AlignVCenter);
}

void para(QPainter &p, QRectF r, const QString &s, int px = 14, QColor c = kText2)
{
    p.setFont(font(px));
    p.setPen(c);
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, s);
}

// A window mock-up: title bar and body; returns the body rectangle.
QRectF mockWindow(QPainter &p, QRectF r, const QString &title)
{
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(kText, 18));
    p.drawRoundedRect(r.translated(0, 3), 6, 6);
    roundRect(p, r, 6, kWhite, kBorder);
    QPainterPath bar;
    bar.addRoundedRect(r.adjusted(1, 1, -1, 0), 5, 5);
    p.save();
    p.setClipRect(QRectF(r.left(), r.top(), r.width(), 26));
    p.setPen(Qt::NoPen);
    p.setBrush(kPage);
    p.drawPath(bar);
    p.restore();
    p.fillRect(QRectF(r.left() + 1, r.top() + 26, r.width() - 2, 1), kLine);
    text(p, QRectF(r.left() + 12, r.top(), r.width() - 80, 26), title, font(12), kText2,
        Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 0; i < 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(i == 2 ? alpha(kRed, 170) : kBorder);
        p.drawEllipse(QPointF(r.right() - 16 - i * 16, r.top() + 13), 4, 4);
    }
    return QRectF(r.left() + 1, r.top() + 27, r.width() - 2, r.height() - 28);
}

// Output area of steps 6 to 8: the editor (620 x 250 at 20, 100) lies on it.
void outputArea(QPainter &p)
{
    roundRect(p, QRectF(20, 100, 620, 250), 4, kSoft, kBorder);
}

void hint(QPainter &p, qreal y, const QString &s)
{
    roundRect(p, QRectF(24, y, 612, 34), 4, kBlueTint);
    iconInfo(p, QPointF(42, y + 17), 14, kBlue);
    text(p, QRectF(58, y, 570, 34), s, font(13), kBluePress, Qt::AlignLeft | Qt::AlignVCenter);
}

void wizard()
{
    image("res/check/bg", QSize(700, 600),
        "check wizard background: header 0-52 (logo at 10, 10 and title), 660 x 500 pages at (20, 80)",
        [](QPainter &p) {
            p.fillRect(QRectF(0, 0, 700, 600), kPage);
            header(p, QRectF(0, 0, 700, 52));
        });
    image("res/check/logo", QSize(104, 32), "white logo on blue headers (check wizard, recording window)",
        [](QPainter &p) { logo(p, QRectF(0, 2, 104, 28), true, 18, 0, QString()); });
    textButton("res/check/btn_next", QSize(110, 28), QStringLiteral("下一步"), primaryLook, 14,
        "wizard page: next, at ((660 - w) / 2, 470)", 4, nullptr, 0);

    const QString pic = "res/check/";
    const QString sizeNote
        = " (660 x 500; check box at y 440 and next button at y 470 lie on its white foot)";

    image(pic + "1", QSize(660, 500), "wizard step 1: what the checks are" + sizeNote, [](QPainter &p) {
        wizardCard(p);
        stepper(p, -1);
        wizardTitle(p, QStringLiteral("取证环境检测"));
        para(p, QRectF(36, 114, 588, 70),
            QStringLiteral(
                "为证明取证时计算机与网络环境的清洁、真实，录制开始后软件将引导您依次完成以下检测。"
                "检测的全过程会被完整录制在取证视频中。"));
        const QString items[][2] = {
            { QStringLiteral("查看系统进程"), QStringLiteral("打开任务管理器，查看正在运行的程序") },
            { QStringLiteral("清除浏览器缓存"), QStringLiteral("清除浏览历史、缓存与Cookie") },
            { QStringLiteral("查看hosts文件"), QStringLiteral("确认没有指向目标网站的异常解析") },
            { QStringLiteral("查看网络配置"), QStringLiteral("ipconfig /all 显示本机IP与DNS") },
            { QStringLiteral("Ping 目标网站"), QStringLiteral("检测目标网站的IP地址") },
            { QStringLiteral("Tracert 目标网站"), QStringLiteral("检测到达目标服务器的路由") },
        };
        for (int i = 0; i < 6; ++i) {
            const qreal x = 36 + (i % 2) * 300, y = 182 + (i / 2) * 64;
            roundRect(p, QRectF(x, y, 288, 54), 6, kSoft, kLine);
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            p.drawEllipse(QPointF(x + 24, y + 27), 12, 12);
            text(p, QRectF(x + 12, y + 15, 24, 24), QString::number(i + 1), font(13, true), kWhite);
            text(p, QRectF(x + 46, y + 7, 236, 22), items[i][0], font(14, true), kText,
                Qt::AlignLeft | Qt::AlignVCenter);
            text(p, QRectF(x + 46, y + 28, 236, 20), items[i][1], font(12), kText2,
                Qt::AlignLeft | Qt::AlignVCenter);
        }
        hint(p, 386,
            QStringLiteral(
                "每项完成后勾选“已经检测完毕”，再点击“下一步”。录制形式为“其他”时不检测第5、6项。"));
    });

    image(pic + "2", QSize(660, 500), "wizard step 2: Task Manager" + sizeNote, [](QPainter &p) {
        wizardCard(p);
        stepper(p, 0);
        wizardTitle(p, QStringLiteral("查看系统进程"));
        para(p, QRectF(36, 114, 588, 50),
            QStringLiteral("软件已自动打开“任务管理器”。请点击上方的“进程”或“详细信息”，"
                           "拖动右侧滚动条查看全部程序与进程，确认没有可疑程序在运行。"));
        const QRectF body = mockWindow(p, QRectF(110, 176, 440, 200), QStringLiteral("任务管理器"));
        const QString tabs[] = { QStringLiteral("进程"), QStringLiteral("性能"),
            QStringLiteral("应用历史记录"), QStringLiteral("详细信息") };
        qreal tx = body.left() + 12;
        for (int i = 0; i < 4; ++i) {
            const QFont f = font(12, i == 0 || i == 3);
            const qreal w = textWidth(tabs[i], f);
            text(p, QRectF(tx, body.top() + 4, w + 2, 22), tabs[i], f, (i == 0 || i == 3) ? kBlue : kText2,
                Qt::AlignLeft | Qt::AlignVCenter);
            if (i == 0)
                p.fillRect(QRectF(tx, body.top() + 26, w, 2), kBlue);
            tx += w + 22;
        }
        const QString rows[] = { QStringLiteral("Pelmar 录屏取证"), QStringLiteral("浏览器"),
            QStringLiteral("资源管理器"), QStringLiteral("任务管理器"), QStringLiteral("系统服务") };
        for (int i = 0; i < 5; ++i) {
            const qreal y = body.top() + 36 + i * 26;
            if (i % 2 == 1)
                p.fillRect(QRectF(body.left(), y, body.width() - 14, 26), kSoft);
            roundRect(p, QRectF(body.left() + 12, y + 7, 12, 12), 2, i == 0 ? kBlue : kBorder);
            text(p, QRectF(body.left() + 32, y, 200, 26), rows[i], font(12), kText,
                Qt::AlignLeft | Qt::AlignVCenter);
            roundRect(p, QRectF(body.left() + 260, y + 10, 40 + (i * 37) % 90, 6), 3, kBlueTint2);
        }
        roundRect(p, QRectF(body.right() - 10, body.top() + 36, 6, 60), 3, kBorder);
        hint(p, 388, QStringLiteral("任务管理器打开3秒后即可勾选“已经检测完毕”。"));
    });

    image(pic + "3", QSize(660, 500), "wizard step 3: clear the browser" + sizeNote, [](QPainter &p) {
        wizardCard(p);
        stepper(p, 1);
        wizardTitle(p, QStringLiteral("清除浏览器缓存"));
        para(p, QRectF(36, 114, 588, 50),
            QStringLiteral("请打开取证要使用的浏览器，在设置中选择“清除浏览数据”，"
                           "勾选下列各项并清除，然后关闭浏览器。"));
        const QRectF body = mockWindow(p, QRectF(150, 176, 360, 200), QStringLiteral("清除浏览数据"));
        const QString rows[] = { QStringLiteral("浏览历史记录"), QStringLiteral("Cookie 及其他网站数据"),
            QStringLiteral("缓存的图片和文件") };
        for (int i = 0; i < 3; ++i) {
            const qreal y = body.top() + 18 + i * 34;
            roundRect(p, QRectF(body.left() + 24, y + 4, 16, 16), 3, kBlue);
            iconCheck(p, QPointF(body.left() + 32, y + 12), 9, kWhite, 1.8);
            text(p, QRectF(body.left() + 52, y, 260, 24), rows[i], font(13), kText,
                Qt::AlignLeft | Qt::AlignVCenter);
        }
        roundRect(p, QRectF(body.right() - 112, body.bottom() - 42, 96, 30), 4, kBlue);
        text(p, QRectF(body.right() - 112, body.bottom() - 42, 96, 30), QStringLiteral("清除数据"), font(13),
            kWhite);
        hint(p, 388, QStringLiteral("清除完毕并关闭浏览器后，勾选“已经检测完毕”。"));
    });

    image(pic + "4", QSize(660, 500), "wizard steps 4 and 5: the hosts file" + sizeNote, [](QPainter &p) {
        wizardCard(p);
        stepper(p, 2);
        wizardTitle(p, QStringLiteral("查看hosts文件"));
        para(p, QRectF(36, 114, 588, 50),
            QStringLiteral("软件将用记事本打开本机的hosts文件，显示约5秒后自动关闭。"
                           "请查看其中有无把取证目标网站指向其他地址的记录。"));
        const QRectF body = mockWindow(p, QRectF(110, 176, 440, 200), QStringLiteral("hosts - 记事本"));
        const QString lines[] = { "# Copyright (c) Microsoft Corp.", "#", "# This is a sample HOSTS file.",
            "#", "#   127.0.0.1     localhost", "#   ::1           localhost" };
        QFont mono("WenQuanYi Micro Hei Mono");
        mono.setPixelSize(12);
        for (int i = 0; i < 6; ++i)
            text(p, QRectF(body.left() + 14, body.top() + 10 + i * 22, 400, 20), lines[i], mono, kText2,
                Qt::AlignLeft | Qt::AlignVCenter);
        hint(p, 388, QStringLiteral("hosts文件一般只有以“#”开头的说明行；如有异常记录，请停止取证。"));
    });

    image(pic + "5", QSize(660, 500),
        "wizard step 6: ipconfig /all (output editor 620 x 250 at 20, 100)" + sizeNote, [](QPainter &p) {
            wizardCard(p);
            stepper(p, 3);
            wizardTitle(p, QStringLiteral("查看本机网络配置"), 68);
            outputArea(p);
            para(p, QRectF(24, 362, 612, 60),
                QStringLiteral("软件正在执行“ipconfig /all”命令，结果显示在上方。请拖动滚动条浏览本机IP地址、"
                               "DNS服务器等信息。结果出现后即可勾选“已经检测完毕”。"),
                13);
        });
    image(pic + "6", QSize(660, 500), "wizard step 7: ping (output editor 620 x 250 at 20, 100)" + sizeNote,
        [](QPainter &p) {
            wizardCard(p);
            stepper(p, 4);
            wizardTitle(p, QStringLiteral("Ping 取证目标网站"), 68);
            outputArea(p);
            para(p, QRectF(24, 362, 612, 60),
                QStringLiteral("软件正在执行“ping -n 10 目标网站”命令，检测取证目标网站的IP地址，"
                               "约需10秒。结果显示在上方，出现后即可勾选“已经检测完毕”。"),
                13);
        });
    image(pic + "7", QSize(660, 500),
        "wizard step 8: tracert (output editor 620 x 250 at 20, 100)" + sizeNote, [](QPainter &p) {
            wizardCard(p);
            stepper(p, 5);
            wizardTitle(p, QStringLiteral("Tracert 取证目标网站"), 68);
            outputArea(p);
            para(p, QRectF(24, 362, 612, 60),
                QStringLiteral("软件正在执行“tracert 目标网站”命令，检测到达目标网站服务器的路由路径。"
                               "该命令耗时较长，请耐心等待结果出现后再勾选“已经检测完毕”。"),
                13);
        });
}

void writeReadme()
{
    QFile f(g_outDir + "/README.md");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "resgen: cannot write README.md\n");
        g_failed = true;
        return;
    }
    QTextStream out(&f);
    out.setCodec("UTF-8");
    out << QStringLiteral("# res/ — pictures of the client\n\n")
        << "Drawn by `tools/resgen/resgen.cpp` (QPainter, WenQuanYi Micro Hei); do not edit by hand.\n"
        << "Regenerate with `cmake --build <build> --target pelmar_regen_res` or "
           "`tools/resgen/regen_res.sh`,\n"
        << "look at the windows with `pelmar_res_preview <out-dir>`, and commit the pictures with the "
           "generator.\n\n"
        << "Controls address a picture by its base path (no extension). State pictures add `_hover` and\n"
        << "`_press` (buttons; `_press` also shows a checked button) or `_focus` (edit boxes) before "
           "`.png`.\n"
        << "The windows take their sizes from these pictures: keep the sizes, or check the layouts.\n\n"
        << "Palette of the pictures, for text and style sheets drawn by the windows: accent #2f7cf6\n"
        << "(hover #4b8ff8, pressed #1f66db), text #1f2d3d, secondary text #5e6d82, muted #98a4b3,\n"
        << "borders #d5dce6, page background #f0f3f8, stop/danger #e5484d; white text on the blue "
           "headers.\n\n"
        << QStringLiteral("| base path | size (w × h) | files | where it goes |\n") << "|---|---|---|---|\n";
    for (const Entry &e : g_entries)
        out << "| `" << e.base << "` | " << e.size.width() << QStringLiteral(" × ") << e.size.height()
            << " | " << e.files << " | " << e.use << " |\n";
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmar_resgen <res-dir>\n");
        return 2;
    }
    const int id = QFontDatabase::addApplicationFont(kFontFile);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (id < 0 || families.isEmpty()) {
        std::fprintf(stderr, "resgen: cannot load %s (Debian package fonts-wqy-microhei)\n", kFontFile);
        return 1;
    }
    g_family = families.first();
    for (const QString &family : families) {
        if (!family.contains("Mono"))
            g_family = family;
    }
    g_outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(g_outDir);

    common();
    login();
    mainWindow();
    netInfo();
    wizard();
    writeReadme();

    std::printf("resgen: %d pictures in %s\n", static_cast<int>(g_entries.size()), qPrintable(g_outDir));
    return g_failed ? 1 : 0;
}

/*
 * Shows one download by its file name and a progress bar, driven by events. The show event resets
 * the bar, wraps the name into the label and places the bar below it; progress events then move
 * the bar, and the hide event closes the window. The cancel button passes the request to the
 * network manager and hides the window at once.
 */
#include "ui/windows/record/downloadWnd.h"

#include "core/log.h"
#include "core/userMgr.h"
#include "net/netMgr.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cImg.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>

downloadWnd::downloadWnd(QWidget *parent)
    : baseWnd(parent)
{
    setSubWindowFlag();
    // Added to the current flags, since setWindowFlags() replaces the whole set and would
    // otherwise drop those set before.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setBackground("res/main/fileList/download_bg");
    const QSize content = contentSize();
    const int w = content.width();
    setDragArea(0, 0, w, content.height());
    QWidget *bg = backgroundWidget();

    m_statusLabel = new QLabel(QString::fromUtf8("下载中，请稍后..."), bg);
    m_statusLabel->setObjectName("statusLabel");
    m_statusLabel->adjustSize();
    m_statusLabel->move((w - m_statusLabel->width()) / 2, 30);
    const int fh = QFontMetrics(m_statusLabel->font()).height();

    // The text is a filler that stays hidden; the show event sets the real name before the label
    // appears.
    m_fileLabel = new QLabel(QString::fromUtf8("正在下载文件xxxxxxx"), bg);
    m_fileLabel->setObjectName("fileLabel");
    m_fileLabel->hide();

    m_progress = new QProgressBar(bg);
    m_progress->setObjectName("progressBar");
    m_progress->setOrientation(Qt::Horizontal);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    // A third of the style's preferred height makes a thin bar, but never less than one pixel.
    m_progress->setFixedHeight(qMax(1, m_progress->sizeHint().height() / 3));
    m_progress->setFixedWidth(w - 20);
    m_progress->move((w - m_progress->width()) / 2, 2 * fh + 70);

    // The same close button as the commit window's, in the same corner.
    m_cancelBtn = new cButton(bg);
    m_cancelBtn->setObjectName("cancelBtn");
    m_cancelBtn->setImage("res/main/commit/btn_close");
    m_cancelBtn->setToolTip(QString::fromUtf8("取消下载"));
    m_cancelBtn->move(w - m_cancelBtn->width() - 15, 15);
    connect(m_cancelBtn, &QPushButton::clicked, this, &downloadWnd::onClickBtnCancel);
}

void downloadWnd::onClickBtnCancel()
{
    trace("qxdbg onClickBtnCancel\n");
    netMgr::instance()->cancelDownload();
    // Closed also when no download runs any more (its end is on its way).
    hide();
}

// Fills each line greedily, piece by piece, and starts a new one when the next piece would exceed
// the width. Empty text gives an empty list, and a maxLines of 0 or less sets no limit.
QStringList downloadWnd::wrapAnywhere(
    const QString &text, const QFontMetrics &metrics, int widthPx, int maxLines)
{
    QStringList lines;
    QString line;
    int i = 0;
    while (i < text.size()) {
        // Keep surrogate pairs (emoji and the like) whole.
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString piece = text.mid(i, n);
        // A piece wider than the limit still gets a line of its own, because an empty line is not
        // broken; each pass therefore moves forward.
        if (!line.isEmpty() && metrics.horizontalAdvance(line + piece) > widthPx) {
            lines << line;
            line.clear();
        }
        line += piece;
        i += n;
    }
    if (!line.isEmpty())
        lines << line;
    if (maxLines > 0 && lines.size() > maxLines) {
        // Joins the last permitted line with everything after it, then shortens that. At four
        // characters a line and two lines at most, "abcdefghij" splits into "abcd", "efgh", "ij";
        // the first stays and "efghij" is elided in the middle.
        const QString rest = QStringList(lines.mid(maxLines - 1)).join(QString());
        lines = lines.mid(0, maxLines - 1);
        lines << metrics.elidedText(rest, Qt::ElideMiddle, widthPx);
    }
    return lines;
}

void downloadWnd::onEvent(WND_EVENT_TYPE type, CVarList args)
{
    switch (type) {
    case WND_EVENT_TYPE_SHOW_DOWNLOAD: {
        show();
        raise();
        userMgr::instance()->dialogParent = this;
        m_progress->setValue(0);
        const std::string name = args.GetStringValue(0);
        m_fileName = QString::fromLatin1(name.data(), static_cast<int>(name.size()));
        const QString text = QString::fromUtf8("正在下载：") + m_fileName;
        const QFontMetrics metrics(m_fileLabel->font());
        const int fh = metrics.height();
        const int w = contentSize().width();
        // Room for the full number of lines is reserved even for a short name, so the bar's place
        // does not depend on the name. With a font height of 16 the label starts at 66, is 48
        // high, and the bar goes to 114.
        m_fileLabel->setGeometry(10, fh + 50, w - 20, kFileLabelLines * fh);
        m_fileLabel->setWordWrap(true);
        m_fileLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // Wrapped 4 pixels narrower than the label, which leaves its own word wrap some slack
        // around these breaks. The tooltip keeps the unshortened text.
        m_fileLabel->setText(wrapAnywhere(text, metrics, w - 24, kFileLabelLines).join('\n'));
        m_fileLabel->setToolTip(text);
        m_fileLabel->show();
        m_progress->move((w - m_progress->width()) / 2, m_fileLabel->y() + m_fileLabel->height());
        break;
    }
    case WND_EVENT_TYPE_DOWNLOAD_PROGRESS: {
        const int percent = args.GetIntValue(0);
        // A value outside 0 to 100 is ignored, and the bar stays at its last position.
        if (percent >= 0 && percent <= 100)
            m_progress->setValue(percent);
        break;
    }
    case WND_EVENT_TYPE_HIDE_DOWNLOAD:
        hide();
        break;
    default:
        break;
    }
}

/*
 * Lists the session's video files and starts the download of the one whose button is clicked. The
 * show event copies the list from the session into the model; the delegate paints the buttons,
 * follows the mouse on the table's viewport and emits a row number. The window turns that row into
 * a file name, asks where to save, stores the path in the session and then requests the download.
 * Rows are plain indexes into the current list, so hover and press are cleared whenever the list
 * is replaced.
 */
#include "ui/windows/record/fileListWnd.h"

#include "core/log.h"
#include "core/userMgr.h"
#include "net/netMgr.h"
#include "ui/widgets/cButton.h"
#include "ui/windows/common/windowHelpers.h"
#include "ui/windows/record/recordTable.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTableView>

namespace {

// The model, the delegate and the window share these numbers; they must agree with the order of
// the header titles and the column count of 3.
const int kNameColumn = 0;
const int kSizeColumn = 1;
const int kActionColumn = 2;
const char kDownloadPicture[] = "res/main/fileList/btn_download";

// The name comes from the service: only its last path element, without
// control characters, may be offered as a name on the desktop, so that no
// reply can steer the suggested path elsewhere.
QString suggestedFileName(const QString &serverName)
{
    // Without a separator lastIndexOf() gives -1, so the cut starts at 0 and the whole name stays.
    // "a/b\c.flv" gives "c.flv", and a name ending in a separator gives an empty one.
    QString name = serverName.mid(serverName.lastIndexOf(QRegularExpression("[/\\\\]")) + 1);
    name.remove(QRegularExpression("[\\x00-\\x1f\\x7f]"));
    // These two name folders, not files; with the name emptied, the dialog gets the folder alone.
    if (name == "." || name == "..")
        name.clear();
    return name;
}

// The save dialog opens in the user's desktop folder, or in the home folder
// when there is none: a folder that does not exist would leave the dialog in
// the working folder.
QString saveFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    return QDir::homePath();
}

} // namespace

// The session's file list as a table of name, size and an action column. It
// shares the session's list (copy on write), so it costs nothing per row.
class fileListModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setFiles(const QVariantList &files)
    {
        // The reset pair makes the view drop its indexes and read the row count again; changing
        // the list outside it would leave the view with stale rows.
        beginResetModel();
        m_files = files;
        endResetModel();
    }
    QString fileName(int row) const { return field(row, "fileName"); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A table has no nested rows, so a valid parent reports no children.
        return parent.isValid() ? 0 : m_files.size();
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 3;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // The action column carries no data; the delegate draws its picture.
        if (!index.isValid() || index.column() == kActionColumn)
            return QVariant();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: // a value cut by a narrow column can still be read
            return field(index.row(), index.column() == kNameColumn ? "fileName" : "fileSize");
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        default:
            return QVariant();
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        static const char *const titles[] = { "文件名", "文件大小", "操作" };
        return section >= 0 && section < 3 ? QString::fromUtf8(titles[section]) : QVariant();
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Enabled but neither selectable nor editable, so a click cannot mark a row or open an
        // editor.
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

private:
    QString field(int row, const char *key) const
    {
        // Out-of-range rows give an empty string, which lets callers ask for a name before
        // checking the row. A missing key also ends as an empty string.
        if (row < 0 || row >= m_files.size())
            return QString();
        return m_files.at(row).toMap().value(QLatin1String(key)).toString();
    }

    QVariantList m_files;
};

// Paints the texts centred and, in the action column, the download picture
// centred in its cell; watches the viewport's mouse so that the picture of
// the button under the mouse shows hover and press, and a press released on
// the same button is a click.
class downloadButtonDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // The view becomes the parent and so owns the delegate; the delegate's pointer back to it
    // needs no cleanup.
    downloadButtonDelegate(QTableView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
        // The button states serve as indexes into the picture array, so they must stay within its
        // three entries.
        m_pictures[cButton::StateNormal].load(QString(kDownloadPicture) + ".png");
        m_pictures[cButton::StateHover].load(QString(kDownloadPicture) + "_hover.png");
        m_pictures[cButton::StatePressed].load(QString(kDownloadPicture) + "_press.png");
        if (m_pictures[cButton::StateNormal].isNull())
            trace("qxdbg load pic error path:%s\n", kDownloadPicture);
        // Without tracking, Qt sends move events only while a button is held, and hover would not
        // show.
        view->viewport()->setMouseTracking(true);
        view->viewport()->installEventFilter(this);
    }

    QSize buttonSize() const
    {
        const QSize size = m_pictures[cButton::StateNormal].size();
        // Without a picture nothing is drawn, but the cell keeps a rectangle of this size that
        // still takes clicks.
        return size.isEmpty() ? QSize(56, 26) : size;
    }

    QRect buttonRect(const QRect &cell) const
    {
        // Centred, an odd pixel left over going below and right, as a
        // layout places a fixed-size button in its cell.
        const QSize size = buttonSize();
        // Integer division puts the odd pixel on the far side: a button 56 wide in a cell of 101
        // has 22 pixels to its left and 23 to its right.
        return QRect(cell.left() + (cell.width() - size.width()) / 2,
            cell.top() + (cell.height() - size.height()) / 2, size.width(), size.height());
    }

    // The row whose button is at `pos` (viewport coordinates), or -1.
    int rowAt(const QPoint &pos) const
    {
        const QModelIndex index = m_view->indexAt(pos);
        if (!index.isValid() || index.column() != kActionColumn)
            return -1;
        // Being in the action column is not enough; the position must lie on the button itself,
        // not on the space around it.
        return buttonRect(m_view->visualRect(index)).contains(pos) ? index.row() : -1;
    }

    // Repaints nothing itself; the caller follows it with a model reset, which refreshes the view.
    void reset() { m_hoverRow = m_pressedRow = -1; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.column() != kActionColumn) {
            QStyleOptionViewItem plain(option);
            // Works on a copy of the option without these states, so text cells look the same
            // under the mouse, with focus or selected.
            plain.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Selected);
            QStyledItemDelegate::paint(painter, plain, index);
            return;
        }
        int state = cButton::StateNormal;
        // The pressed picture needs both the press and the mouse on the same row. Dragging off the
        // button shows it normal again, and coming back before the release shows it pressed.
        if (index.row() == m_pressedRow && index.row() == m_hoverRow)
            state = cButton::StatePressed;
        else if (index.row() == m_hoverRow)
            state = cButton::StateHover;
        const QPixmap &picture
            = m_pictures[state].isNull() ? m_pictures[cButton::StateNormal] : m_pictures[state];
        if (!picture.isNull())
            painter->drawPixmap(buttonRect(option.rect), picture);
    }

signals:
    void clicked(int row);

protected:
    // Returning true keeps an event from the table; false lets it pass. Presses on a button and
    // the releases that follow them are kept, while moves are only observed.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_view->viewport())
            return false;
        switch (event->type()) {
        case QEvent::MouseMove:
            setHover(rowAt(static_cast<QMouseEvent *>(event)->pos()));
            break;
        case QEvent::Leave:
            setHover(-1);
            break;
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            // A press beside the buttons gives -1, which also clears any earlier press, and the
            // table handles the event as usual.
            const int row = rowAt(mouse->pos());
            setHover(row);
            m_pressedRow = row;
            repaintRow(row);
            return row >= 0;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // With no press recorded there is nothing to finish. This also makes a double click
            // count once, since Qt reports its second press as a separate event type that is not
            // handled here.
            if (mouse->button() != Qt::LeftButton || m_pressedRow < 0)
                break;
            const int pressed = m_pressedRow;
            // Cleared before the signal goes out, because the connected slot opens a save dialog
            // and the button must not remain pressed meanwhile.
            m_pressedRow = -1;
            repaintRow(pressed);
            if (rowAt(mouse->pos()) == pressed)
                emit clicked(pressed);
            return true;
        }
        default:
            break;
        }
        return false;
    }

private:
    void setHover(int row)
    {
        if (row == m_hoverRow)
            return;
        // Both the row left and the row entered are repainted; updating just the new one would
        // leave the old button drawn as hovered.
        const int before = m_hoverRow;
        m_hoverRow = row;
        repaintRow(before);
        repaintRow(row);
        m_view->viewport()->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    void repaintRow(int row)
    {
        if (row >= 0)
            m_view->viewport()->update(m_view->visualRect(m_view->model()->index(row, kActionColumn)));
    }

    QTableView *m_view;
    QPixmap m_pictures[3];
    // Row numbers, with -1 for none. They are kept apart because a press can be held while the
    // mouse is over another row.
    int m_hoverRow = -1;
    int m_pressedRow = -1;
};

fileListWnd::fileListWnd(QWidget *parent)
    : baseWnd(parent)
{
    setSubWindowFlag();
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setBackground("res/main/fileList/bg");
    const QSize content = contentSize();
    const int w = content.width();
    const int h = content.height();
    setDragArea(0, 0, w, h);

    m_table = new QTableView(this);
    m_table->setObjectName("fileTable");
    m_model = new fileListModel(m_table);
    // Set before the column widths below, as the header has sections only for columns the model
    // reports.
    m_table->setModel(m_model);
    m_delegate = new downloadButtonDelegate(m_table);
    m_table->setItemDelegate(m_delegate);
    connect(m_delegate, &downloadButtonDelegate::clicked, this, &fileListWnd::onDownloadClicked);
    m_table->move(20, 20);
    m_table->setFixedSize(w - 40, h - 70);
    setUpRecordTable(m_table);
    m_table->setColumnWidth(kNameColumn, m_firstColumnsW * 2 / 3);
    // Takes the remainder instead of computing a third, so rounding loses no pixel: a shared width
    // of 100 splits into 66 and 34.
    m_table->setColumnWidth(kSizeColumn, m_firstColumnsW - m_firstColumnsW * 2 / 3);
    // The table is w - 40 wide, so the three columns together fill it but for 2 pixels.
    m_table->setColumnWidth(kActionColumn, w - 40 - m_firstColumnsW - 2);

    m_closeBtn = new cButton(this);
    m_closeBtn->setObjectName("closeBtn");
    m_closeBtn->setImage("res/main/fileList/btn_close");
    // Centred under the picture (the window is wider by its border).
    m_closeBtn->move(shadowWidth() + w / 2 - m_closeBtn->width() / 2, h - m_closeBtn->height() - 10);
    connect(m_closeBtn, &QPushButton::clicked, this, &fileListWnd::onClickBtnClose);
}

void fileListWnd::onEvent(WND_EVENT_TYPE type, CVarList)
{
    if (type != WND_EVENT_TYPE_SHOW_FILE_LIST)
        return;
    show();
    raise();
    userMgr::instance()->dialogParent = this;
    // Row numbers from the previous list mean nothing in the new one, so they go before the files
    // are replaced.
    m_delegate->reset();
    m_model->setFiles(userMgr::instance()->videoFileDetails);
    m_table->scrollToTop();
}

QRect fileListWnd::downloadButtonRect(int row) const
{
    // A row outside the list yields an invalid index and an empty cell, hence an empty result. The
    // rectangle is in the viewport's coordinates, as in the delegate.
    const QRect cell = m_table->visualRect(m_model->index(row, kActionColumn));
    return cell.isEmpty() ? QRect() : m_delegate->buttonRect(cell);
}

void fileListWnd::onDownloadClicked(int row)
{
    const QString fileName = m_model->fileName(row);
    trace("qxdbg onDownloadClicked = %s\n", fileName.toUtf8().constData());
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The cleaned name is just the suggestion in the dialog; the request below uses the name
    // exactly as the service gave it, since that is what identifies the file there.
    const QString path = askSavePath(
        this, QString::fromUtf8("保存文件"), saveFolder() + "/" + suggestedFileName(fileName), "(*.flv)");
    userMgr *session = userMgr::instance();
    // Stored before the request is made, so the session already holds the target when the download
    // starts. Cancelling the dialog stores an empty path and requests nothing.
    session->downloadPath = path;
    if (path.isEmpty())
        return;
    netMgr::instance()->downloadVideo(fileName);
}

void fileListWnd::onClickBtnClose()
{
    trace("qxdbg click close\n");
    hide();
}

#include "fileListWnd.moc"

#include "ui/windows/record/fileListWnd.h"

#include "core/log.h"
#include "core/userMgr.h"
#include "net/netMgr.h"
#include "ui/widgets/cButton.h"
#include "ui/windows/common/windowHelpers.h"
#include "ui/windows/record/recordTable.h"

#include <QHeaderView>
#include <QLayout>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>

namespace {
// The name comes from the service: only its last path element, without
// control characters, may be offered as a name on the desktop, so that no
// reply can steer the suggested path elsewhere.
QString suggestedFileName(const QString &serverName)
{
    QString name = serverName.mid(serverName.lastIndexOf(QRegularExpression("[/\\\\]")) + 1);
    name.remove(QRegularExpression("[\\x00-\\x1f\\x7f]"));
    if (name == "." || name == "..")
        name.clear();
    return name;
}
} // namespace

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

    m_table = new QTableWidget(0, 3, this);
    m_table->setObjectName("fileTable");
    m_table->move(20, 20);
    m_table->setFixedSize(w - 40, h - 70);
    m_table->setHorizontalHeaderLabels(
        { QString::fromUtf8("文件名"), QString::fromUtf8("文件大小"), QString::fromUtf8("操作") });
    setUpRecordTable(m_table);
    m_table->setColumnWidth(0, m_firstColumnsW * 2 / 3);
    m_table->setColumnWidth(1, m_firstColumnsW - m_firstColumnsW * 2 / 3);
    m_table->setColumnWidth(2, w - 40 - m_firstColumnsW - 2);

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
    fill();
}

void fileListWnd::fill()
{
    const QVariantList &files = userMgr::instance()->videoFileDetails;
    m_table->setRowCount(files.size());
    m_row = 0;
    m_table->clearContents();
    for (const QVariant &entry : files) {
        const QVariantMap file = entry.toMap();
        const QString name = file.value("fileName").toString();
        m_table->setItem(m_row, 0, centredItem(name));
        m_table->setItem(m_row, 1, centredItem(file.value("fileSize").toString()));
        QWidget *cell = cellContainer();
        cButton *download = new cButton(cell);
        download->setObjectName(name);
        download->setImage("res/main/fileList/btn_download");
        cell->layout()->addWidget(download);
        connect(download, &QPushButton::clicked, this, &fileListWnd::onDownloadClicked);
        m_table->setCellWidget(m_row, 2, cell);
        ++m_row;
    }
}

void fileListWnd::onDownloadClicked()
{
    const QString fileName = sender() ? sender()->objectName() : QString();
    trace("qxdbg onDownloadClicked = %s\n", fileName.toUtf8().constData());
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString path = askSavePath(
        this, QString::fromUtf8("保存文件"), desktop + "/" + suggestedFileName(fileName), "(*.flv)");
    userMgr *session = userMgr::instance();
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

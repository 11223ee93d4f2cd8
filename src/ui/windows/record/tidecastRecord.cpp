/*
 * Pages through the session's record list in a table of fixed size and turns clicks on a row into
 * service requests or window events. Rows are rebuilt from the list in userMgr at each page
 * change, and a row's controls carry only the record's index in that list, as object name. A click
 * goes through senderIndex(), which checks the index against the list as it is at that moment. The
 * pager's refresh only sends a request; the rows change when refreshRecords() is called.
 */
#include "ui/windows/record/tidecastRecord.h"

#include "core/log.h"
#include "core/userMgr.h"
#include "core/wndMgr.h"
#include "net/netMgr.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cLabel.h"
#include "ui/widgets/cPageBtns.h"
#include "ui/windows/record/recordTable.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <algorithm>

namespace {
const int kPageW = 810;
const int kPageH = 470;
const int kTableW = 775;
const int kTableH = 370;
const int kHeaderH = 32;
// The widths add up to 770, which fits into the 775 of kTableW; wider columns would be cut, as the
// horizontal scroll bar is off.
const int kColumnWidths[] = { 240, 190, 190, 150 };

QString recordText(const QVariantMap &record, const char *key)
{
    return record.value(QString::fromLatin1(key)).toString();
}
} // namespace

tidecastRecord::tidecastRecord(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kPageW, kPageH);

    m_table = new QTableWidget(kRowsPerPage, 4, this);
    m_table->setObjectName("recordTable");
    m_table->move(20, 30);
    m_table->setFixedSize(kTableW, kTableH);
    m_table->setHorizontalHeaderLabels({ QString::fromUtf8("文件名称"), QString::fromUtf8("录制时间"),
        QString::fromUtf8("距离自动删除剩余时间"), QString::fromUtf8("操作") });
    setUpRecordTable(m_table);
    for (int c = 0; c < 4; ++c)
        m_table->setColumnWidth(c, kColumnWidths[c]);
    // Eleven rows fill the table exactly: no scroll bar for a full page.
    m_table->horizontalHeader()->setFixedHeight(kHeaderH);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Integer division: (370 - 32) / 11 gives 30, so eleven rows take 330 of the 338 pixels below
    // the header.
    m_table->verticalHeader()->setDefaultSectionSize((kTableH - kHeaderH) / kRowsPerPage);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_pager = new cPageBtns(this);
    m_pager->setObjectName("recordPager");
    m_pager->move(100, 410);
    m_pager->setPageCount(1);
    connect(m_pager, &cPageBtns::change, this, &tidecastRecord::onPageChange);
    connect(m_pager, &cPageBtns::refresh, this, &tidecastRecord::onPageRefresh);
}

void tidecastRecord::refreshRecords()
{
    m_table->clearContents();
    const int n = userMgr::instance()->videoFileList.size();
    m_pager->setCurrentPage(1);
    // Rounds up, so a partly filled last page counts: 11 records give 21 / 11 = 1 page, 12 give 22
    // / 11 = 2. An empty list gives 0, which is raised to 1.
    m_pager->setPageCount(std::max(1, (n + kRowsPerPage - 1) / kRowsPerPage));
    fillCurrentPage();
}

void tidecastRecord::releaseRecords()
{
    m_table->clearContents();
    m_row = 0;
    // Assigned, not cleared: nothing of the old list stays reserved.
    userMgr::instance()->videoFileList = QVariantList();
    m_pager->setCurrentPage(1);
    m_pager->setPageCount(1);
}

void tidecastRecord::fillCurrentPage()
{
    m_row = 0;
    // A last page may fill fewer rows than the page shown before it, whose texts would otherwise
    // stay below.
    m_table->clearContents();
    const QVariantList &records = userMgr::instance()->videoFileList;
    const int n = records.size();
    const int page = m_pager->currentPage();
    const int first = (page - 1) * kRowsPerPage;
    // With 15 records, page 2 runs from 11 to min(22, 15) = 15 and fills four rows. A page past
    // the end leaves the loop without a pass.
    const int end = std::min(page * kRowsPerPage, n);
    for (int i = first; i < end; ++i) {
        fillRow(i, records.at(i).toMap());
        ++m_row;
    }
}

// Writes to table row m_row, while index is the position in the whole list: the first record of
// page 2 goes to row 0 but gets the object name "11". The caller moves m_row on afterwards.
void tidecastRecord::fillRow(int index, const QVariantMap &record)
{
    const QString id = QString::number(index);

    QWidget *nameCell = cellContainer();
    cLabel *name = new cLabel(nameCell);
    name->setObjectName(id);
    name->setText(recordText(record, "fileName"));
    name->setToolTip(name->text());
    name->setAlignment(Qt::AlignCenter);
    name->setCursor(Qt::PointingHandCursor);
    nameCell->layout()->addWidget(name);
    connect(name, &cLabel::clicked, this, &tidecastRecord::onNameClicked);
    m_table->setCellWidget(m_row, 0, nameCell);

    m_table->setItem(m_row, 1, centredItem(recordText(record, "optTime")));
    // Shown as the server words it; the client computes nothing here.
    m_table->setItem(m_row, 2, centredItem(recordText(record, "day")));

    QWidget *actions = cellContainer();
    // The cast holds because cellContainer() installs a QHBoxLayout.
    QHBoxLayout *layout = static_cast<QHBoxLayout *>(actions->layout());
    cButton *commit = new cButton(actions);
    commit->setObjectName(id);
    commit->setImage("res/main/record/btn_record_commit");
    cButton *download = new cButton(actions);
    download->setObjectName(id);
    download->setImage("res/main/fileList/btn_download");
    QPalette palette = download->palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 0));
    download->setPalette(palette);
    download->setAutoFillBackground(true);
    layout->addWidget(commit);
    layout->addWidget(download);
    connect(commit, &QPushButton::clicked, this, &tidecastRecord::onCommitClicked);
    // The same slot as for the name: both controls request the details of the record's files.
    connect(download, &QPushButton::clicked, this, &tidecastRecord::onNameClicked);
    m_table->setCellWidget(m_row, 3, actions);
}

int tidecastRecord::senderIndex() const
{
    const QObject *from = sender();
    // sender() is null when a slot is called directly and not through a signal.
    if (!from)
        return -1;
    bool ok = false;
    const int index = from->objectName().toInt(&ok);
    // The list may have been replaced by a shorter one or released since the row was filled; this
    // check keeps the callers' at() within bounds.
    if (!ok || index < 0 || index >= userMgr::instance()->videoFileList.size())
        return -1;
    return index;
}

void tidecastRecord::onNameClicked()
{
    trace("qxdbg onNameClicked\n");
    const int index = senderIndex();
    if (index < 0)
        return;
    QString name = recordText(userMgr::instance()->videoFileList.at(index).toMap(), "fileName");
    // Cuts the last four characters whatever they are, so "a1.flv" is requested as "a1".
    name.chop(4); // ".flv"
    netMgr::instance()->getVideoFileDetail(name);
}

void tidecastRecord::onCommitClicked()
{
    trace("qxdbg onCommitClicked\n");
    const int index = senderIndex();
    if (index < 0)
        return;
    const QString name = recordText(userMgr::instance()->videoFileList.at(index).toMap(), "fileName");
    CVarList args;
    // The event carries the name with its extension, unlike the request in onNameClicked().
    args.Add(name.toLatin1().toStdString());
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_COMMIT, args);
}

void tidecastRecord::onPageChange()
{
    trace("qxdbg onPageChange page=%d\n", m_pager->currentPage());
    fillCurrentPage();
}

void tidecastRecord::onPageRefresh()
{
    trace("qxdbg onClickBtnRefresh\n");
    netMgr::instance()->getVideoFileList();
}

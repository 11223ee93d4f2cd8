/*
 * Gives the record tables one look: a set-up function applied to an existing view, and two
 * factories for what goes into the cells. Both factories return objects without a parent, so the
 * caller has to hand each one to a table, which then owns and deletes it.
 */
#include "ui/windows/record/recordTable.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <QTableWidgetItem>

void setUpRecordTable(QTableView *table)
{
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setFocusPolicy(Qt::NoFocus);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setStyleSheet(
        "QHeaderView::section{border: 0px solid white; background-color:white}"
        "QHeaderView{background-color:white}");
}

QTableWidgetItem *centredItem(const QString &text)
{
    QTableWidgetItem *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setToolTip(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

QWidget *cellContainer()
{
    QWidget *box = new QWidget();
    // Giving box as the parent also installs the layout on it, so callers reach it through
    // layout() and may cast it to QHBoxLayout.
    QHBoxLayout *layout = new QHBoxLayout(box);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 0));
    box->setPalette(palette);
    box->setAutoFillBackground(true);
    return box;
}

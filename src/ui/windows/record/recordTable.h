#pragma once

#include <QString>

class QTableView;
class QTableWidgetItem;
class QWidget;

// Pieces shared by the record page and the file list window.

// A read-only table without grid, row header, frame or keyboard focus, with
// a plain white header (also beyond its last column).
void setUpRecordTable(QTableView *table);
// A centred, read-only cell text; the whole text is also the tooltip, so a
// value cut by a narrow column can still be read.
QTableWidgetItem *centredItem(const QString &text);
// A cell container with a horizontal layout, no spacing and no margin.
QWidget *cellContainer();

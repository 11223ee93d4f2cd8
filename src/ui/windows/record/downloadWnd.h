#pragma once

#include "ui/widgets/baseWnd.h"

#include <QString>
#include <QStringList>

class QFontMetrics;
class QLabel;
class QProgressBar;
class cButton;

// Shows the progress of one download, driven by the service client's events;
// its close button cancels the download.
class downloadWnd : public baseWnd
{
    Q_OBJECT
public:
    explicit downloadWnd(QWidget *parent = nullptr);

    void onEvent(WND_EVENT_TYPE type, CVarList args) override;

    QLabel *fileLabel() const { return m_fileLabel; }
    QProgressBar *progressBar() const { return m_progress; }
    // The file being downloaded, as the event named it.
    QString fileName() const { return m_fileName; }

    // Breaks `text` into lines no wider than `widthPx`, anywhere (file names
    // have no spaces to break at); beyond `maxLines` the last line is
    // shortened in the middle.
    static QStringList wrapAnywhere(
        const QString &text, const QFontMetrics &metrics, int widthPx, int maxLines);

    static const int kFileLabelLines = 3;

public slots:
    // Cancels the download: nothing is kept and an earlier file stays.
    void onClickBtnCancel();

private:
    QLabel *m_statusLabel = nullptr;
    QLabel *m_fileLabel = nullptr;
    QProgressBar *m_progress = nullptr;
    cButton *m_cancelBtn = nullptr;
    QString m_fileName;
};

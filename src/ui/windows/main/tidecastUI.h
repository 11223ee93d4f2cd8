#pragma once

#include <QList>
#include <QWidget>

class cButton;
class tidecastCap;
class tidecastIntro;
class tidecastRecord;

// The capture shell inside the main window: a left bar of three image
// buttons switching between the record list, the capture settings and the
// instructions. Opens on the instructions; choosing the record page from
// another page asks the service for the record list.
class tidecastUI : public QWidget
{
    Q_OBJECT
public:
    enum Page
    {
        PageRecord = 0,
        PageCap = 1,
        PageIntro = 2
    };

    explicit tidecastUI(QWidget *parent = nullptr);

    void showPage(int index);
    int currentPage() const { return m_currentPage; }

    // Forwarded from the main window's events.
    void enableStop();
    void stopRecording();
    void startRecording(const QString &videoName);
    void refreshRecords();

    tidecastRecord *recordPage() const { return m_recordPage; }
    tidecastCap *capPage() const { return m_capPage; }
    tidecastIntro *introPage() const { return m_introPage; }
    const QList<cButton *> &leftButtons() const { return m_leftBtns; }

    // The title of a page as the header shows it.
    static QString pageTitle(int index);

signals:
    void pageShown(int index);

public slots:
    void onLeftBtnClicked();

private:
    QList<cButton *> m_leftBtns;
    cButton *m_recordBtn = nullptr;
    cButton *m_capBtn = nullptr;
    cButton *m_introBtn = nullptr;
    QList<QWidget *> m_pages;
    tidecastRecord *m_recordPage = nullptr;
    tidecastCap *m_capPage = nullptr;
    tidecastIntro *m_introPage = nullptr;
    int m_currentPage = PageIntro;
};

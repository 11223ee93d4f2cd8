#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QRadioButton;
class QTextEdit;
class QTimer;
class cButton;
class cImg;

// The capture page: picture quality, recording form, the target address, and
// the begin and stop buttons with the running recording time. Begin checks
// the address, prepares the session and the streaming pipeline, hides the
// main window and starts the countdown; the main window then calls
// startRecording, enableStop and stopRecording as the events arrive.
// UI thread only.
class tidecastCap : public QWidget
{
    Q_OBJECT
public:
    explicit tidecastCap(QWidget *parent = nullptr);

    void startRecording(const QString &videoName);
    void stopRecording();
    void enableStop();
    // After a logout: an empty target address (the session's too) and a
    // recording time of 00:00:00.
    void clearForNextUser();

    // "录制时长：" and the elapsed time as hh:mm:ss (a day wraps to 00:00:00).
    static QString durationText(qint64 elapsedSeconds);
    // The push address of a recording: live base + video name + "?key=" + key.
    static QString pushUrl(const QString &liveBase, const QString &videoName, const QString &streamKey);

    cButton *beginButton() const { return m_beginBtn; }
    cButton *stopButton() const { return m_stopBtn; }
    QTextEdit *addressEditor() const { return m_addressEdit; }
    QLabel *durationLabel() const { return m_durationLabel; }
    QButtonGroup *qualityGroup() const { return m_qualityGroup; }
    QButtonGroup *formGroup() const { return m_formGroup; }
    bool durationTimerActive() const;

public slots:
    void on_group_quality_toggled(int index, bool checked);
    void on_group_cap_style_toggled(int index, bool checked);
    void onClickBtnBegin();
    void onClickBtnStop();
    void timeUpdate();
    void onTextChangedText();

private:
    QLabel *m_qualityLabel = nullptr;
    QRadioButton *m_basicBtn = nullptr;
    QRadioButton *m_mainstreamBtn = nullptr;
    QRadioButton *m_hdBtn = nullptr;
    QButtonGroup *m_qualityGroup = nullptr;
    QLabel *m_formLabel = nullptr;
    QButtonGroup *m_formGroup = nullptr;
    QRadioButton *m_websiteBtn = nullptr;
    QRadioButton *m_otherBtn = nullptr;
    QLabel *m_addressLabel = nullptr;
    cImg *m_addressBg = nullptr;
    QTextEdit *m_addressEdit = nullptr;
    cButton *m_beginBtn = nullptr;
    cButton *m_stopBtn = nullptr;
    cImg *m_split = nullptr;
    QLabel *m_durationLabel = nullptr;
    QTimer *m_durationTimer = nullptr;
    quint32 m_startTime = 0;
    QDateTime m_beginPressedUtc; // when begin was accepted, before the countdown
    QMap<int, QString> m_qualityTable;
    QMap<int, int> m_fpsTable;
};

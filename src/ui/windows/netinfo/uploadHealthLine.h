#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// The compact line under the recording time that tells how the live upload
// and the local copy fare: "上传正常 · <rate> Mbit/s", "上传停滞" or "上传中断",
// then "本地录像正常" or "本地录像失败". What went wrong is drawn as a white
// badge on red, readable on the blue header in either form of the window.
//
// Only displays what it is given. UI thread only.
class uploadHealthLine : public QWidget
{
    Q_OBJECT
public:
    explicit uploadHealthLine(const QFont &font, QWidget *parent = nullptr);

    // upload: 0 healthy, 1 stalled, 2 broken; rateMbits < 0 shows no rate.
    void display(int upload, double rateMbits, bool localFailed);
    // The text of the line, its two parts apart by a wide space.
    QString text() const;
    // Whether the upload part and the local part are shown as alarms.
    bool uploadAlarm() const;
    bool localAlarm() const;

private:
    void setPart(QLabel *label, const QString &text, bool alarm);

    QLabel *m_upload = nullptr;
    QLabel *m_local = nullptr;
};

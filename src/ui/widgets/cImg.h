#pragma once

#include <QLabel>
#include <QString>

// A label showing one picture file and taking exactly its size (or the size
// scaled by a factor, aspect ratio kept). A missing file gives a 0 x 0 label.
class cImg : public QLabel
{
    Q_OBJECT
public:
    explicit cImg(QWidget *parent = nullptr);

    // `file` is the full file name, ".png" included.
    void setImage(QString file, float scale = 1.0f);
    QString imagePath() const { return m_path; }

private:
    QString m_path;
};

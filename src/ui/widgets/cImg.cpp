/*
 * Loads a picture from disk, scales it and fixes the label to the resulting pixel size.
 */
#include "ui/widgets/cImg.h"

#include <QImage>
#include <QPixmap>

cImg::cImg(QWidget *parent)
    : QLabel(parent)
{
}

void cImg::setImage(QString file, float scale)
{
    m_path = file;
    const QImage image(file);
    if (scale != 1.0f)
        setScaledContents(true);
    // The cast truncates: 101 pixels at 0.5 give 50, an unreadable file 0.
    const int w = static_cast<int>(static_cast<float>(image.width()) * scale);
    const int h = static_cast<int>(static_cast<float>(image.height()) * scale);
    const QPixmap pixmap
        = QPixmap::fromImage(image).scaled(w, h, Qt::KeepAspectRatio, Qt::FastTransformation);
    setPixmap(pixmap);
    setFixedSize(pixmap.size());
}

#pragma once

#include <QByteArray>
#include <QColor>
#include <QWidget>

#include <qrencode.h>

// Draws a byte string as a QR code (libqrencode: version 7 at least, error
// correction level Q, 8-bit data, case-sensitive) on a white square with a
// 10-pixel margin. Content that cannot be encoded (empty, or too long for
// any version) leaves the widget unpainted. UI thread only.
class QRCode : public QWidget
{
    Q_OBJECT
public:
    // An empty `content` shows kPlaceholder.
    QRCode(const QByteArray &content, QSize size, QWidget *parent = nullptr);

    // Replaces the content and repaints at once.
    void setContent(const QByteArray &content);
    QByteArray content() const { return m_content; }

    // Number of modules per side of the current content's symbol; 0 when it
    // cannot be encoded.
    int symbolWidth() const;

    // Shown before the first token: readable by a person, useless as a login.
    static const char *const kPlaceholder;
    static const int kMinVersion = 7;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_caseSensitive = true;
    QByteArray m_content;
    QColor m_foreground = Qt::black;
    QColor m_background = Qt::white;
    int m_marginPx = 10;
    QRencodeMode m_hint = QR_MODE_8;
    QRecLevel m_level = QR_ECLEVEL_Q;
};

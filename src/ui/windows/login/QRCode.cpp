/*
 * Turns a byte string into a QR symbol and paints it module by module. Only the content is stored:
 * symbolWidth and paintEvent each encode it afresh through the same helper, so they agree on
 * whether a symbol exists and how large it is.
 */
#include "ui/windows/login/QRCode.h"

#include <QPaintEvent>
#include <QPainter>
#include <memory>

const char *const QRCode::kPlaceholder = "PELMAR QR LOGIN";

namespace {
struct QRcodeFree
{
    // The symbol is allocated by libqrencode and has to be released by its own function, not by
    // delete.
    void operator()(QRcode *code) const { QRcode_free(code); }
};
using QRcodePtr = std::unique_ptr<QRcode, QRcodeFree>;

QRcodePtr encode(const QByteArray &content, QRecLevel level, QRencodeMode hint, bool caseSensitive)
{
    // libqrencode reads up to the first NUL; an empty text is refused here so
    // that "no token" reliably draws nothing whatever the library does.
    if (content.isEmpty() || content.at(0) == '\0')
        return QRcodePtr();
    return QRcodePtr(
        QRcode_encodeString(content.constData(), QRCode::kMinVersion, level, hint, caseSensitive ? 1 : 0));
}
} // namespace

QRCode::QRCode(const QByteArray &content, QSize size, QWidget *parent)
    : QWidget(parent)
    , m_content(content.isEmpty() ? QByteArray(kPlaceholder) : content)
{
    setFixedSize(size);
}

void QRCode::setContent(const QByteArray &content)
{
    // Unlike in the constructor, empty content is not replaced by the placeholder here, so the
    // widget then draws nothing.
    m_content = content;
    repaint();
}

int QRCode::symbolWidth() const
{
    const QRcodePtr code = encode(m_content, m_level, m_hint, m_caseSensitive);
    return code ? code->width : 0;
}

void QRCode::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    const QRcodePtr code = encode(m_content, m_level, m_hint, m_caseSensitive);
    if (!code)
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRect(rect());

    const int modules = code->width;
    // Fractional on purpose of fit: version 7 has 45 modules, so a 180-pixel widget gives (180 -
    // 20) / 45, about 3.56 pixels each.
    const double s = static_cast<double>(width() - 2 * m_marginPx) / modules;
    painter.setBrush(m_foreground);
    for (int i = 0; i < modules; ++i) {
        for (int j = 0; j < modules; ++j) {
            // The lowest bit of a module's byte marks it as dark. The data runs row by row, so i
            // gives y and j gives x.
            if (code->data[i * modules + j] & 1)
                painter.drawRect(QRectF(m_marginPx + j * s, m_marginPx + i * s, s, s));
        }
    }
    event->accept();
}

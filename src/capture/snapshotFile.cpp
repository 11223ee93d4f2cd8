#include "capture/snapshotFile.h"

#include "core/ownFile.h"

#include <QByteArray>

namespace {

void putLe16(QByteArray &out, uint16_t v)
{
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

void putLe32(QByteArray &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

snapshotFile::snapshotFile(const QString &appDir)
    : m_appDir(appDir)
{
}

QByteArray snapshotFile::header(int width, int height)
{
    const uint32_t pixelBytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
    QByteArray h;
    h.reserve(54);
    putLe16(h, 0x4D42);
    putLe32(h, pixelBytes + 54);
    putLe16(h, 0);
    putLe16(h, 0);
    putLe32(h, 54);
    putLe32(h, 40);
    putLe32(h, static_cast<uint32_t>(width));
    putLe32(h, static_cast<uint32_t>(-height)); // top-down rows
    putLe16(h, 1);
    putLe16(h, 32);
    for (int i = 0; i < 6; ++i)
        putLe32(h, 0);
    return h;
}

void snapshotFile::write(const uint8_t *bgra, int width, int height)
{
    if (!m_file.isOpen()) {
        if (m_appDir.isEmpty())
            return;
        m_file.setFileName(m_appDir + "/save.bmp");
        if (!openOwnFile(m_file, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            m_appDir.clear(); // not tried again on every frame
            return;
        }
    }
    const QByteArray head = header(width, height);
    m_file.seek(0);
    m_file.write(head);
    m_file.write(reinterpret_cast<const char *>(bgra), static_cast<qint64>(width) * height * 4);
}

#pragma once

#include <QFile>
#include <QString>
#include <cstdint>

// "save.bmp" in the application folder: the last captured picture as a
// 32-bit top-down bitmap. Opened (and emptied) at the first picture of a
// push, then rewritten in place: the size does not change during a push, and
// rewriting the pages of the page cache costs far less than truncating and
// growing the file anew. When the file cannot be opened the snapshot is
// skipped.
//
// Thread contract: one thread (the source stage of a recording).
class snapshotFile
{
public:
    explicit snapshotFile(const QString &appDir);
    void write(const uint8_t *bgra, int width, int height);

    // The 54 bytes that precede the pixels.
    static QByteArray header(int width, int height);

private:
    QString m_appDir;
    QFile m_file;
};

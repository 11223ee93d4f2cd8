#pragma once

#include "core/sha256Hasher.h"

#include <QObject>
#include <QSaveFile>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <memory>

class QNetworkReply;

// One download from the service into a file. It owns the reply and a
// temporary file beside the target; the target is replaced, in one rename,
// only by a complete transfer. Dropping the object before that aborts the
// reply and removes the temporary file, so an earlier file at the target
// stays whole whatever happens.
//
// Complete means: no network error, a 2xx status, and exactly as many bytes
// as announced. Without an announced length (a body that ends with the
// connection) a cut looks like an end, so the size the file list gave for
// the file must match instead.
//
// Thread contract: UI thread only; its owner (netMgr) feeds it from the
// reply's signals.
class fileDownload : public QObject
{
    Q_OBJECT
public:
    // The sizes a file may have, in bytes, when the file list shows `size`:
    // a number of bytes, or a text such as "958.0 KB" or "1.25 MB" that
    // stands for every size it rounds from (units of 1024 or 1000 bytes).
    // Empty (low > high) when the size cannot be read.
    struct byteRange
    {
        // Sizes in [low, high]; a rounded text also allows [altLow, altHigh],
        // the same text read in units of 1000 instead of 1024.
        qint64 low = 1;
        qint64 high = 0;
        qint64 altLow = 1;
        qint64 altHigh = 0;
        bool contains(qint64 bytes) const
        {
            return (low <= bytes && bytes <= high) || (altLow <= bytes && bytes <= altHigh);
        }
        bool known() const { return low <= high; }
    };
    static byteRange sizeFromList(const QVariant &size);

    // Why a download failed: a word for the log and the user's message.
    struct failure
    {
        const char *why = nullptr;
        QString message;
        explicit operator bool() const { return why != nullptr; }
    };

    // Opens the temporary file beside `targetPath`; null (and logged) when
    // it cannot be created. `listedSize` is the file list's "fileSize".
    static std::unique_ptr<fileDownload> open(const QString &targetPath, const QVariant &listedSize);
    ~fileDownload() override;

    // Takes over the reply of the request; from now on the download stalls
    // (signal `stalled`) after `stallMs` without a byte.
    void start(QNetworkReply *reply, int stallMs);
    QNetworkReply *reply() const { return m_reply.get(); }

    // Moves what has arrived into the temporary file.
    failure takeData();
    // After the reply finished: stores the file at its target if the
    // transfer is complete. On success sha256Hex() and bytes() describe the
    // stored file.
    failure finish();

    QString targetPath() const { return m_file.fileName(); }
    QString sha256Hex() const { return m_sha256; }
    qint64 bytes() const { return m_written; }

signals:
    void stalled();

private:
    explicit fileDownload(const QString &targetPath, byteRange listed);
    // Silences and aborts a reply that has not finished, then releases it.
    struct replyRelease
    {
        void operator()(QNetworkReply *reply) const;
    };

    QSaveFile m_file;
    byteRange m_listed;
    std::unique_ptr<QNetworkReply, replyRelease> m_reply;
    // Fed with each piece as it is written, so the stored file is never read back.
    sha256Hasher m_hash;
    QString m_sha256;
    // Restarted by every byte.
    QTimer m_stallTimer;
    int m_stallMs = 0;
    qint64 m_written = 0;
};

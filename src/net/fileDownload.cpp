#include "net/fileDownload.h"

#include "core/log.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <cmath>

namespace {

// The network thread pauses once this much waits to be written, so a server
// faster than the disk does not fill the memory instead.
const qint64 kReadBufferBytes = 4 * 1024 * 1024;

// The length the server announced for the body as it reaches us, or -1.
// A compressed body is unpacked by the HTTP stack, so its announced length
// says nothing about the bytes we get.
qint64 announcedLength(QNetworkReply *reply)
{
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return -1;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

QString incompleteText()
{
    return QString::fromUtf8("下载失败，文件不完整，请重新下载");
}

// Files of the service are far below this; it keeps the arithmetic exact.
const double kLargestListedBytes = 1e15;

} // namespace

fileDownload::byteRange fileDownload::sizeFromList(const QVariant &size)
{
    byteRange range;
    if (size.type() != QVariant::String) {
        bool ok = false;
        const double bytes = size.toDouble(&ok);
        if (ok && bytes >= 0 && bytes <= kLargestListedBytes && std::trunc(bytes) == bytes)
            range.low = range.high = static_cast<qint64>(bytes);
        return range;
    }
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{1,15})(?:\\.(\\d{1,6}))?\\s*(B|KB|MB|GB|TB)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(size.toString());
    if (!m.hasMatch())
        return range;
    const QString unit = m.captured(3).toUpper();
    const int power = unit == "KB" ? 1 : unit == "MB" ? 2 : unit == "GB" ? 3 : unit == "TB" ? 4 : 0;
    const QString fraction = m.captured(2);
    const double shown = (m.captured(1) + (fraction.isEmpty() ? QString() : "." + fraction)).toDouble();
    if (power == 0) {
        // Bytes are counted, not rounded: only the whole number itself.
        if (!fraction.isEmpty() && fraction.count('0') != fraction.size())
            return range;
        range.low = range.high = static_cast<qint64>(shown);
        return range;
    }
    // The text was rounded to its last digit: every size within half a
    // digit of it shows as this text.
    const double halfDigit = 0.5 * std::pow(10.0, -fraction.size());
    qint64 *ends[2][2] = { { &range.low, &range.high }, { &range.altLow, &range.altHigh } };
    const double bases[2] = { 1024.0, 1000.0 };
    for (int i = 0; i < 2; ++i) {
        const double unitBytes = std::pow(bases[i], power);
        const double from = (shown - halfDigit) * unitBytes;
        const double to = (shown + halfDigit) * unitBytes;
        if (to > kLargestListedBytes)
            return byteRange();
        *ends[i][0] = static_cast<qint64>(std::ceil(std::max(0.0, from)));
        *ends[i][1] = static_cast<qint64>(std::floor(to));
    }
    return range;
}

void fileDownload::replyRelease::operator()(QNetworkReply *reply) const
{
    if (!reply->isFinished()) {
        // Silenced first: its abort must not reach the handlers of the next
        // download, nor be dispatched as a reply of its own.
        reply->blockSignals(true);
        reply->abort();
    }
    reply->deleteLater();
}

std::unique_ptr<fileDownload> fileDownload::open(const QString &targetPath, const QVariant &listedSize)
{
    std::unique_ptr<fileDownload> download(new fileDownload(targetPath, sizeFromList(listedSize)));
    // Never written directly: an earlier file at the target stays whole until
    // the complete one replaces it. Unbuffered, so a full disk shows up at
    // the write that hits it.
    download->m_file.setDirectWriteFallback(false);
    if (targetPath.isEmpty() || !download->m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        writeLog("qxdbg download file cannot be opened: %s", targetPath.toUtf8().constData());
        return nullptr;
    }
    return download;
}

fileDownload::fileDownload(const QString &targetPath, byteRange listed)
    : m_file(targetPath)
    , m_listed(listed)
{
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &fileDownload::stalled);
}

fileDownload::~fileDownload()
{
    // Removes the temporary file unless the transfer was stored; the target
    // stays as it was.
    if (m_file.isOpen())
        m_file.cancelWriting();
}

void fileDownload::start(QNetworkReply *reply, int stallMs)
{
    m_reply.reset(reply);
    m_reply->setReadBufferSize(kReadBufferBytes);
    m_stallMs = stallMs;
    m_stallTimer.start(m_stallMs);
}

fileDownload::failure fileDownload::takeData()
{
    if (!m_reply || !m_file.isOpen())
        return {};
    const qint64 announced = announcedLength(m_reply.get());
    while (!m_reply->atEnd()) {
        const QByteArray chunk = m_reply->readAll();
        if (chunk.isEmpty())
            break;
        m_stallTimer.start(m_stallMs);
        // Never more than the server said it would send.
        if (announced >= 0 && m_written + chunk.size() > announced)
            return { "longer than announced", incompleteText() };
        if (m_file.write(chunk) != chunk.size()) {
            // A file that silently misses bytes would look like a finished
            // download; end it here and say so.
            writeLog("qxdbg download write failed: %s", m_file.errorString().toUtf8().constData());
            return { "write failed", QString::fromUtf8("下载文件写入失败") };
        }
        m_hash.update(chunk.constData(), size_t(chunk.size()));
        m_written += chunk.size();
    }
    return {};
}

fileDownload::failure fileDownload::finish()
{
    if (const failure f = takeData())
        return f;
    QNetworkReply *reply = m_reply.get();
    // A download that broke off, or an error page instead of the file, must
    // not take the place of anything.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const qint64 announced = announcedLength(reply);
    const char *broken = nullptr;
    if (reply->error() != QNetworkReply::NoError)
        broken = "network error";
    else if (status < 200 || status > 299)
        broken = "not a 2xx status";
    else if (announced >= 0 && m_written != announced)
        broken = "shorter than announced";
    else if (announced < 0 && !m_listed.contains(m_written))
        broken = m_listed.known() ? "no length, not the listed size" : "no length, no listed size";
    if (broken) {
        const QByteArray listed = m_listed.known()
            ? QByteArray::number(m_listed.low) + ".." + QByteArray::number(m_listed.high)
            : QByteArray("unknown");
        writeLog("qxdbg download incomplete: http %d, %lld of %lld bytes (listed %s), %s", status, m_written,
            announced, listed.constData(), reply->errorString().toUtf8().constData());
        return { broken, incompleteText() };
    }
    m_stallTimer.stop();
    m_reply.reset();
    // The complete file takes the target's place in one rename.
    if (!m_file.commit()) {
        writeLog("qxdbg download cannot be stored: %s", m_file.errorString().toUtf8().constData());
        return { "cannot be stored", QString::fromUtf8("下载文件写入失败") };
    }
    // The file as it now lies on the disk: its hash is what the user quotes.
    m_sha256 = m_hash.finishHex();
    writeLog("qxdbg download stored: %s, %lld bytes, sha256 %s", targetPath().toUtf8().constData(),
        static_cast<long long>(m_written), m_sha256.toLatin1().constData());
    return {};
}

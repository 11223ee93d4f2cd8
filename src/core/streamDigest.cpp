/*
 * Reduces an H.264 stream to a packet count and a SHA-256 for each second of presentation time, so
 * that what was sent can be compared with the server's recording. packetDigest hashes one packet
 * and streamDigest gathers those digests by second, in the order they are added; both sides must
 * therefore supply a second's packets in the same order. checkServerRecording joins the parts: it
 * reads the sent seconds from the manifest, rebuilds the server's from its FLV file and lets
 * compareStreams sort them.
 */
#include "core/streamDigest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <iterator>

namespace {

void appendNal(QCryptographicHash &hash, const uint8_t *nal, size_t size)
{
    // The length goes in front of each unit so that the division counts too: "ab", "c" and "a",
    // "bc" would otherwise hash alike.
    const char length[4] = { char(size >> 24), char(size >> 16), char(size >> 8), char(size) };
    hash.addData(length, 4);
    hash.addData(reinterpret_cast<const char *>(nal), static_cast<int>(size));
}

// The offset of the next start code (00 00 01) at or after `from`, or `size`.
size_t nextStartCode(const uint8_t *data, size_t size, size_t from)
{
    // Adding to i instead of subtracting from size keeps a size below 3 from wrapping around.
    for (size_t i = from; i + 3 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i;
    }
    return size;
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

uint32_t be(const uint8_t *p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

// The same units give the same digest whether start codes or four-byte lengths separate them, so a
// packet in one framing can be compared with one in the other. The result is empty when there is
// no unit, or when a length is cut off, zero or runs past the end.
QByteArray packetDigest(const uint8_t *data, size_t size, bool annexB)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    int nals = 0;
    if (annexB) {
        size_t at = nextStartCode(data, size, 0);
        while (at < size) {
            const size_t begin = at + 3;
            size_t end = nextStartCode(data, size, begin);
            // Keeps the start code's position, since `end` may move back. In 00 00 01 65 88 00 00
            // 00 01 the next code is found at 6, the zero at 5 is dropped and the unit is 65 88.
            const size_t next = end;
            // A four-byte start code's leading zero is not part of the unit
            // before it (as the FLV muxer splits them).
            if (end < size && end > begin && data[end - 1] == 0)
                --end;
            if (end > begin) {
                appendNal(hash, data + begin, end - begin);
                ++nals;
            }
            at = next;
        }
    } else {
        size_t at = 0;
        while (at < size) {
            if (size - at < 4)
                return QByteArray();
            const size_t length = be(data + at, 4);
            at += 4;
            // Compared with what is left rather than added to `at`, so a huge length cannot wrap
            // around.
            if (length == 0 || length > size - at)
                return QByteArray();
            appendNal(hash, data + at, length);
            ++nals;
            at += length;
        }
    }
    return nals > 0 ? hash.result() : QByteArray();
}

void streamDigest::add(int64_t ptsMs, const QByteArray &digest)
{
    // Rounds down, where plain division would put -1 ms into second 0 beside 1 ms: -1 and -1000
    // give -1, and -1001 gives -2.
    const int64_t second = ptsMs < 0 ? -1 - (-1 - ptsMs) / 1000 : ptsMs / 1000;
    open &o = m_open[second];
    ++o.packets;
    o.digests += digest;
    // Presentation times need not rise from packet to packet, so a second stays open for a while:
    // a packet in second 5 closes 3 and earlier, while 4 can still grow. Closing replaces the list
    // of digests with one hash, which keeps memory small.
    while (!m_open.empty() && m_open.begin()->first + 2 <= second) {
        const auto first = m_open.begin();
        m_closed[first->first] = streamSecond { first->second.packets,
            hex(QCryptographicHash::hash(first->second.digests, QCryptographicHash::Sha256)) };
        m_open.erase(first);
    }
}

std::map<int64_t, streamSecond> streamDigest::seconds() const
{
    std::map<int64_t, streamSecond> all = m_closed;
    // Open seconds are hashed as they stand and stay open, so add can go on after this call.
    for (const auto &o : m_open)
        all[o.first] = streamSecond { o.second.packets,
            hex(QCryptographicHash::hash(o.second.digests, QCryptographicHash::Sha256)) };
    return all;
}

QJsonArray streamDigest::toJson(const std::map<int64_t, streamSecond> &seconds)
{
    QJsonArray out;
    for (const auto &s : seconds)
        out.append(QJsonObject { { "second", double(s.first) }, { "packets", double(s.second.packets) },
            { "sha256", s.second.sha256 } });
    return out;
}

// On failure `seconds` may already hold the entries before the bad one.
bool streamDigest::fromJson(const QJsonArray &json, std::map<int64_t, streamSecond> *seconds, QString *error)
{
    seconds->clear();
    for (const QJsonValue &v : json) {
        const QJsonObject o = v.toObject();
        const double second = o.value("second").toDouble(-1);
        const double packets = o.value("packets").toDouble(-1);
        const QString sha = o.value("sha256").toString();
        // A missing member became -1 above and fails here, as does a fraction such as 3.5. The
        // range is tested before the cast, which is undefined for a double too large for int64_t.
        const bool whole = second >= 0 && second < 1e9 && second == int64_t(second) && packets >= 1
            && packets < 1e9 && packets == int64_t(packets);
        // fromHex skips characters that are not hex digits, so 64 characters give 32 bytes only
        // when all of them are digits. A second listed twice is refused too.
        if (!v.isObject() || !whole || sha.size() != 64 || QByteArray::fromHex(sha.toLatin1()).size() != 32
            || seconds->count(int64_t(second))) {
            *error = QStringLiteral("the manifest's stream seconds are not readable");
            return false;
        }
        (*seconds)[int64_t(second)] = streamSecond { int64_t(packets), sha.toLower() };
    }
    return true;
}

bool flvStreamSeconds(const QString &path, std::map<int64_t, streamSecond> *seconds, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    // Read a tag at a time: a long recording is never held in memory whole.
    const QByteArray header = file.read(9);
    const auto *h = reinterpret_cast<const uint8_t *>(header.constData());
    // The header gives its own length at byte 5, and four more bytes skip the first back pointer:
    // with a length of 9 the first tag starts at 13.
    if (header.size() < 9 || !header.startsWith("FLV") || !file.seek(qint64(be(h + 5, 4)) + 4)) {
        *error = QStringLiteral("%1 is not an FLV file").arg(path);
        return false;
    }
    streamDigest digest;
    int lengthBytes = 4;
    int videoPackets = 0;
    for (;;) {
        const QByteArray tag = file.read(11);
        if (tag.size() < 11)
            break;
        const auto *t = reinterpret_cast<const uint8_t *>(tag.constData());
        const uint8_t type = t[0] & 0x1f;
        const qint64 dataSize = be(t + 1, 3);
        // The high byte comes after the three low ones: 00 00 01 01 gives 0x01000001.
        const uint32_t timestamp = be(t + 4, 3) | (uint32_t(t[7]) << 24);
        if (type != 9) {
            if (!file.seek(file.pos() + dataSize + 4))
                break;
            continue;
        }
        const QByteArray data = file.read(dataSize);
        if (data.size() < dataSize) // cut short: what is whole counts
            break;
        file.read(4); // the back pointer
        const auto *d = reinterpret_cast<const uint8_t *>(data.constData());
        // The low four bits name the codec, 7 being H.264; the packet type and time offset read
        // below need five bytes.
        if (dataSize < 5 || (d[0] & 0x0f) != 7)
            continue;
        const uint8_t packetType = d[1];
        int32_t cts = static_cast<int32_t>(be(d + 2, 3));
        // The offset is a signed 24-bit number: 0xFFFFD8 is 16777176, which becomes -40.
        if (cts & 0x800000)
            cts -= 0x1000000;
        if (packetType == 0 && dataSize >= 10) {
            // The decoder configuration starts at byte 5, and the two low bits of its fifth byte
            // hold the size of the NAL lengths less one, so 3 means four bytes.
            lengthBytes = (d[9] & 3) + 1;
        } else if (packetType == 1) {
            // packetDigest reads four-byte lengths only, so another size ends the work instead of
            // giving wrong digests.
            if (lengthBytes != 4) {
                *error = QStringLiteral("%1 uses %2-byte NAL lengths").arg(path).arg(lengthBytes);
                return false;
            }
            const QByteArray packet = packetDigest(d + 5, size_t(dataSize - 5), false);
            if (packet.isEmpty()) {
                *error = QStringLiteral("%1 has a video packet that is not H.264 at %2 ms")
                             .arg(path)
                             .arg(timestamp);
                return false;
            }
            // The tag's time is the decoding time; the offset turns it into the presentation time
            // by which seconds are formed.
            digest.add(int64_t(timestamp) + cts, packet);
            ++videoPackets;
        }
    }
    if (videoPackets == 0) {
        *error = QStringLiteral("%1 holds no H.264 video").arg(path);
        return false;
    }
    *seconds = digest.seconds();
    return true;
}

// Expects ascending numbers, since a run is found by looking one entry ahead: 3, 4, 5, 9 gives
// "3-5, 9".
QString streamComparison::ranges(const QList<int64_t> &seconds)
{
    QStringList parts;
    for (int i = 0; i < seconds.size();) {
        int j = i;
        while (j + 1 < seconds.size() && seconds[j + 1] == seconds[j] + 1)
            ++j;
        parts << (j == i ? QString::number(seconds[i])
                         : QStringLiteral("%1-%2").arg(seconds[i]).arg(seconds[j]));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

streamComparison compareStreams(const std::map<int64_t, streamSecond> &sent,
    const std::map<int64_t, streamSecond> &server, int64_t breakMs, int64_t durationMs)
{
    streamComparison c;
    if (breakMs >= 0) {
        // Seconds absent on both sides appear in neither map, so they are looked for by number. A
        // break at 4200 ms in 7000 ms covers seconds 4 to 6; the -1 keeps out second 7, which
        // would only begin at the end.
        for (int64_t s = breakMs / 1000; s <= (durationMs - 1) / 1000; ++s) {
            if (!sent.count(s) && !server.count(s))
                c.missing << s;
        }
    }
    // Each sent second lands in exactly one list. It counts as cut short only when there was a
    // break, the packet counts differ and it is the server's last second; an equal count with
    // another hash is differing.
    for (const auto &s : sent) {
        const auto there = server.find(s.first);
        if (there == server.end())
            c.missing << s.first;
        else if (there->second.packets == s.second.packets && there->second.sha256 == s.second.sha256)
            c.matching << s.first;
        else if (breakMs >= 0 && there->second.packets != s.second.packets
            && there == std::prev(server.end()))
            c.cutShort << s.first;
        else
            c.differing << s.first;
    }
    for (const auto &s : server) {
        if (!sent.count(s.first))
            c.extra << s.first;
    }
    // Seconds found after the break went in before those from `sent`, and ranges() needs them in
    // order.
    std::sort(c.missing.begin(), c.missing.end());
    return c;
}

serverCheck checkServerRecording(const QString &serverFlv, const QString &manifestPath)
{
    serverCheck check;
    QFile file(manifestPath);
    // A manifest is a few megabytes at most.
    if (!file.open(QIODevice::ReadOnly)) {
        check.problem = QStringLiteral("cannot open %1: %2").arg(manifestPath, file.errorString());
        return check;
    }
    // Text that is not JSON gives an empty object, which the check for "seconds" below then turns
    // away.
    const QJsonObject manifest = QJsonDocument::fromJson(file.read(64 * 1024 * 1024)).object();
    const QJsonObject upload = manifest.value(QStringLiteral("upload")).toObject();
    if (!upload.value(QStringLiteral("seconds")).isArray()) {
        check.problem = QStringLiteral("%1 keeps no record of what the server accepted").arg(manifestPath);
        return check;
    }
    std::map<int64_t, streamSecond> sent;
    if (!streamDigest::fromJson(upload.value(QStringLiteral("seconds")).toArray(), &sent, &check.problem))
        return check;
    std::map<int64_t, streamSecond> server;
    if (!flvStreamSeconds(serverFlv, &server, &check.problem))
        return check;
    const double breakMs = upload.value(QStringLiteral("breakMs")).toDouble(-1);
    const double durationMs = manifest.value(QStringLiteral("durationMs")).toDouble(0);
    // -1 stands for no break, also when the stored number is missing or out of range; the limits
    // keep the cast defined.
    check.breakMs = breakMs >= 0 && breakMs < 1e12 ? int64_t(breakMs) : -1;
    check.comparison = compareStreams(
        sent, server, check.breakMs, durationMs > 0 && durationMs < 1e12 ? int64_t(durationMs) : 0);
    // Set only once both sides were read and compared; the returns before it leave their reason in
    // `problem`.
    check.compared = true;
    return check;
}

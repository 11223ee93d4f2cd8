#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <map>

// What the live server was sent, in a form that survives the server's own
// framing: each video packet is reduced to its H.264 NAL units (no start
// codes, no length prefixes), and each second of the stream (by the packet's
// presentation time) keeps the count of its packets and one SHA-256 over the
// packets' own digests, in order. The pusher keeps it of the packets the
// server accepted; a recording downloaded from the service gives the same
// figures when it holds the same packets, whatever container carried them.
//
// Plain values; no thread of their own.

// The digest of one packet: SHA-256 over its NAL units, each as a 4-byte
// big-endian length and its bytes. `annexB` packets are split at start codes
// (the encoder's form), otherwise at 4-byte big-endian lengths (FLV's form).
// Empty when the bytes are not one of those forms.
QByteArray packetDigest(const uint8_t *data, size_t size, bool annexB);

struct streamSecond
{
    int64_t packets = 0;
    QString sha256; // 64 lower-case hex digits
};

class streamDigest
{
public:
    // Packets in stream order, with their presentation time in ms.
    void add(int64_t ptsMs, const QByteArray &packetDigest);
    // The seconds so far; the digest of a second is final once a later
    // second has begun, or at the end.
    std::map<int64_t, streamSecond> seconds() const;

    // As the manifest keeps it: [{"second", "packets", "sha256"}, ...].
    static QJsonArray toJson(const std::map<int64_t, streamSecond> &seconds);
    // False, with `error`, when the JSON is not such an array.
    static bool fromJson(const QJsonArray &json, std::map<int64_t, streamSecond> *seconds, QString *error);

private:
    struct open
    {
        int64_t packets = 0;
        QByteArray digests; // the packets' digests, in order
    };
    // A second is closed (its digests hashed and let go) once a packet two
    // seconds later came: a packet a little out of order still finds its own.
    std::map<int64_t, open> m_open;
    std::map<int64_t, streamSecond> m_closed;
};

// The video packets of an FLV file (a recording the service made of a push),
// by second; false with `error` when it cannot be read as FLV with H.264.
bool flvStreamSeconds(const QString &path, std::map<int64_t, streamSecond> *seconds, QString *error);

// How a server's seconds compare with what was sent.
struct streamComparison
{
    QList<int64_t> matching;
    QList<int64_t> missing; // sent, not on the server
    QList<int64_t> differing; // on both, with other packets
    QList<int64_t> extra; // on the server, never sent
    // The server's last second after a break, with another number of
    // packets than the push knew to be taken: the second the upload broke in.
    QList<int64_t> cutShort;
    bool allMatch() const
    {
        return missing.isEmpty() && differing.isEmpty() && extra.isEmpty() && cutShort.isEmpty();
    }
    // "0-9, 12" style lists.
    static QString ranges(const QList<int64_t> &seconds);
};
// `breakMs` and `durationMs` (from the manifest): after a break the seconds
// of the recording the server never took count as missing too.
streamComparison compareStreams(const std::map<int64_t, streamSecond> &sent,
    const std::map<int64_t, streamSecond> &server, int64_t breakMs = -1, int64_t durationMs = 0);

// A recording the service holds, checked against the manifest of the push
// that made it. `problem` says why it could not be compared.
struct serverCheck
{
    bool compared = false;
    QString problem;
    streamComparison comparison;
    int64_t breakMs = -1;
};
serverCheck checkServerRecording(const QString &serverFlv, const QString &manifestPath);

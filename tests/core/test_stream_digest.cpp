// What the pusher keeps of the packets the server accepted, and the check of
// a server's recording against it: the same packets give the same figures
// in either framing, and the comparison names each second that is missing,
// differs or was never sent.
#include "core/streamDigest.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Puts a start code of four or three bytes before each unit. The lengths are given because the
// codes begin with zero bytes, at which a plain C string would end.
QByteArray annexB(const QList<QByteArray> &nals, bool longStartCodes)
{
    QByteArray out;
    for (const QByteArray &nal : nals)
        out += (longStartCodes ? QByteArray("\0\0\0\1", 4) : QByteArray("\0\0\1", 3)) + nal;
    return out;
}

// The framing FLV uses: each unit follows its length in four bytes, highest first. A unit of 6
// bytes is preceded by 00 00 00 06.
QByteArray lengthPrefixed(const QList<QByteArray> &nals)
{
    QByteArray out;
    for (const QByteArray &nal : nals) {
        const int n = nal.size();
        out += QByteArray(1, char(n >> 24)) + char(n >> 16) + char(n >> 8) + char(n) + nal;
    }
    return out;
}

QByteArray digestOf(const QByteArray &bytes, bool annexBForm)
{
    return packetDigest(
        reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()), annexBForm);
}

// Makes seconds of 20 packets each. One letter repeated 64 times takes the place of a SHA-256, so
// two seconds match exactly when their letters do.
std::map<int64_t, streamSecond> seconds(std::initializer_list<std::pair<int64_t, const char *>> list)
{
    std::map<int64_t, streamSecond> out;
    for (const auto &s : list)
        out[s.first] = streamSecond { 20, QString::fromLatin1(s.second).repeated(64) };
    return out;
}

} // namespace

class TestStreamDigest : public QObject
{
    Q_OBJECT
private slots:
    // The pusher and the server's file may frame a packet differently, so the digest must depend
    // on the units and where they part, not on the bytes between them. 32 bytes is the size of a
    // raw SHA-256.
    void sameUnitsSameDigestInEitherFraming()
    {
        const QList<QByteArray> nals
            = { QByteArray("\x06\x05\x11sei", 6), QByteArray("\x65\x88\x84\x00\x21", 5) };
        const QByteArray flv = digestOf(lengthPrefixed(nals), false);
        QCOMPARE(flv.size(), 32);
        QCOMPARE(digestOf(annexB(nals, false), true), flv);
        QCOMPARE(digestOf(annexB(nals, true), true), flv);
        // Another unit boundary is another packet.
        QVERIFY(digestOf(lengthPrefixed({ nals[0] + nals[1] }), false) != flv);
        // Not one of the two forms: no digest, never a made-up one.
        QVERIFY(digestOf(QByteArray("\0\0\0\x40xyz", 7), false).isEmpty());
        // Two bytes can't even hold a length field.
        QVERIFY(digestOf(QByteArray("\0\0", 2), false).isEmpty());
        QVERIFY(digestOf(QByteArray("plain bytes"), true).isEmpty());
    }

    void secondsByPresentationTime()
    {
        streamDigest d;
        const QByteArray a(32, 'a');
        const QByteArray b(32, 'b');
        // Seconds are counted from 0 by whole thousands: 0, 50 and 950 fall in second 0, 1000 and
        // 1050 in second 1, 3100 in second 3. Second 2 has no packet and therefore no entry, which
        // is why three seconds are expected.
        for (int64_t pts : { 0, 50, 950, 1000, 1050, 3100 })
            d.add(pts, pts % 100 ? a : b);
        const auto s = d.seconds();
        QCOMPARE(int(s.size()), 3);
        QCOMPARE(s.at(0).packets, int64_t(3));
        QCOMPARE(s.at(1).packets, int64_t(2));
        QCOMPARE(s.at(3).packets, int64_t(1));
        // What the manifest keeps reads back the same; anything else is refused.
        std::map<int64_t, streamSecond> back;
        QString error;
        QVERIFY(streamDigest::fromJson(streamDigest::toJson(s), &back, &error));
        QCOMPARE(back.at(1).sha256, s.at(1).sha256);
        for (const char *bad :
            { R"([{"second":-1,"packets":1,"sha256":"%1"}])", R"([{"second":1.5,"packets":1,"sha256":"%1"}])",
                R"([{"second":1,"packets":0,"sha256":"%1"}])", R"([{"second":1,"packets":1,"sha256":"xyz"}])",
                R"([3])" }) {
            // %1 becomes a well-formed hash, so that the rows containing it can only be refused
            // for their other values.
            const QByteArray json = QString::fromLatin1(bad).replace("%1", QString(64, 'a')).toLatin1();
            QVERIFY2(!streamDigest::fromJson(QJsonDocument::fromJson(json).array(), &back, &error), bad);
        }
    }

    // -1 means no break. -2 and -3 are no times but tell comparison() how to change the server's
    // side.
    void comparison_data()
    {
        QTest::addColumn<int>("breakMs");
        QTest::addColumn<QString>("expected"); // matching|missing|differing|extra|cut short
        QTest::newRow("intact") << -1 << "0-2||||";
        // The stream lasts 5000 ms, so seconds 0 to 4 were due. The pusher has figures up to
        // second 2, where the break falls; 3 and 4 are reported as missing although nothing was
        // kept for them.
        QTest::newRow("broken after 2.4 s of 5") << 2400 << "0-2|3-4|||";
        QTest::newRow("broken in second 2, short there") << -3 << "0-1|3-4|||2";
        QTest::newRow("changed and extra") << -2 << "0, 2||1|7|";
    }
    void comparison()
    {
        QFETCH(int, breakMs);
        QFETCH(QString, expected);
        const auto sent = seconds({ { 0, "a" }, { 1, "b" }, { 2, "c" } });
        auto server = sent;
        if (breakMs == -2) {
            server[1].sha256 = QString(64, 'f');
            server[7] = server[0];
        }
        if (breakMs == -3) {
            // 7 packets instead of 20 in the second of the break. With the break at 2300 ms this
            // counts as cut short, not as differing.
            server[2] = streamSecond { 7, QString(64, 'e') };
            breakMs = 2300;
        }
        const streamComparison c = compareStreams(sent, server, breakMs < 0 ? -1 : breakMs, 5000);
        const QString got = QStringList { streamComparison::ranges(c.matching),
            streamComparison::ranges(c.missing), streamComparison::ranges(c.differing),
            streamComparison::ranges(c.extra), streamComparison::ranges(c.cutShort) }
                                .join("|");
        QCOMPARE(got, expected);
        QCOMPARE(c.allMatch(), expected == "0-2||||");
    }

    // Each row must end in an error, not in an empty but successful result. An FLV header has 9
    // bytes and is followed by a 4-byte size field, hence the 13 bytes; "a tag cut short" adds 4
    // of the 11 bytes of a tag header.
    void unreadableRecordingsAreSaidSo_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not FLV") << QByteArray("RIFF....WAVEfmt ");
        QTest::newRow("header only") << QByteArray("FLV\x01\x01\0\0\0\x09\0\0\0\0", 13);
        QTest::newRow("a tag cut short") << QByteArray("FLV\x01\x01\0\0\0\x09\0\0\0\0\x09\0\x10\0", 17);
        QTest::newRow("a bad offset") << QByteArray("FLV\x01\x01\xff\xff\xff\xf0\0\0\0\0", 13);
    }
    void unreadableRecordingsAreSaidSo()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QFile f(dir.filePath("server.flv"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Flushes the bytes to disk before flvStreamSeconds() opens the file by its name.
        f.close();
        std::map<int64_t, streamSecond> s;
        QString error;
        QVERIFY(!flvStreamSeconds(f.fileName(), &s, &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStreamDigest)
#include "test_stream_digest.moc"

// The one masker of push URLs: the stream key never reaches a log line or a
// manifest, wherever it stands in the query, and nothing else is changed.
#include "core/evidenceManifest.h"
#include "core/urlMask.h"

#include <QtTest>

class TestUrlMask : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before masksOnlyTheKey and runs that slot once per row, so a new URL
    // shape needs just a row here.
    void masksOnlyTheKey_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("masked");
        const QString base = "rtmp://127.0.0.1:1935/pelmarrecord/42_3_1765000000";
        QTest::newRow("key alone") << base + "?key=905874" << base + "?key=***";
        QTest::newRow("key first") << base + "?key=S&a=1&b=2" << base + "?key=***&a=1&b=2";
        QTest::newRow("key in the middle") << base + "?a=1&key=S&b=2" << base + "?a=1&key=***&b=2";
        QTest::newRow("key last") << base + "?a=1&b=2&key=S" << base + "?a=1&b=2&key=***";
        // Searching for the bare text key= would also hit inside monkey=1, so the name has to
        // match in full, from the ? or & up to the = sign.
        QTest::newRow("a name ending in key before it")
            << base + "?monkey=1&key=SECRET" << base + "?monkey=1&key=***";
        QTest::newRow("names that only contain key")
            << base + "?monkey=1&keyframe=2&akey=3&key_=4" << base + "?monkey=1&keyframe=2&akey=3&key_=4";
        QTest::newRow("key twice") << base + "?key=A&x=1&key=B" << base + "?key=***&x=1&key=***";
        // %26, %3D and %23 stand for &, = and #. The end of the value has to be found before
        // decoding, otherwise it would seem to stop after the a and the rest would stay readable.
        QTest::newRow("encoded value") << base + "?key=a%26b%3Dc%23d&x=1" << base + "?key=***&x=1";
        // The name is compared in decoded form, so %6Bey counts as key, but it is written back as
        // it came.
        QTest::newRow("encoded name") << base + "?%6Bey=S&x=1" << base + "?%6Bey=***&x=1";
        QTest::newRow("upper-case name") << base + "?KEY=S" << base + "?KEY=***";
        // An empty value is masked too, while the bare name in the next row has no = and stays as
        // it is.
        QTest::newRow("empty value") << base + "?key=&x=1" << base + "?key=***&x=1";
        QTest::newRow("bare name") << base + "?key&x=1" << base + "?key&x=1";
        QTest::newRow("no query") << base << base;
        QTest::newRow("key= in the path, no query") << "rtmp://h/app/key=S"
                                                    << "rtmp://h/app/key=S";
        // The query starts at the ?, so the P in the path stays and the S after it is masked.
        QTest::newRow("key= in the path and the query") << "rtmp://h/app/key=P?key=S"
                                                        << "rtmp://h/app/key=P?key=***";
        QTest::newRow("fragment after the key") << base + "?key=S#frag" << base + "?key=***#frag";
        QTest::newRow("key= only in the fragment") << base + "?a=1#key=F" << base + "?a=1#key=F";
        QTest::newRow("empty query") << base + "?" << base + "?";
        QTest::newRow("empty text") << QString() << QString();
        QTest::newRow("not ASCII") << QString::fromUtf8("rtmp://h/证据?key=密钥&名=值")
                                   << QString::fromUtf8("rtmp://h/证据?key=***&名=值");
    }

    void masksOnlyTheKey()
    {
        QFETCH(QString, url);
        QFETCH(QString, masked);
        // The QString and the std::string overload have to agree, also on the row with text
        // outside ASCII.
        QCOMPARE(maskUrlKey(url), masked);
        // The capture log line and the manifest print it the same way.
        QCOMPARE(QString::fromStdString(maskUrlKey(url.toStdString())), masked);
        QCOMPARE(evidenceManifest::maskPushUrl(url), masked);
    }
};

QTEST_MAIN(TestUrlMask)
#include "test_url_mask.moc"

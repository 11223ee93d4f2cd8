/*
 * Checks the text, cipher and network helpers against references outside the code under test.
 * Cipher text is compared with what the openssl program makes of the same bytes, the public
 * address lookup talks to a small HTTP server on the loopback interface, and the rest is held
 * against fixed values. The lookup tests share the environment variable PELMAR_IP_ECHO_URL, which
 * stays set after a test, so a test that calls getPublicIp has to set it first.
 */
#include "core/utils.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// DES-CBC of `data` by the openssl command line, hex key and IV.
QByteArray opensslDes(const QByteArray &data, const QByteArray &keyHex)
{
    QProcess p;
    // OpenSSL 3 keeps single DES in its legacy provider. Naming a provider turns off the automatic
    // loading of the default one, so both are listed.
    p.start("openssl", {"enc", "-des-cbc", "-K", QString::fromLatin1(keyHex), "-iv", "3630343138323733",
                        "-provider", "legacy", "-provider", "default"});
    p.write(data);
    // openssl reads its input to the end, so without this it would wait for more and the call
    // would run into the ten second limit.
    p.closeWriteChannel();
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

// Answers one HTTP request with `body` and closes.
class OneShotHttp : public QTcpServer
{
public:
    explicit OneShotHttp(const QByteArray &body)
        : body(body)
    {
        // No port is given, so the system picks a free one, which url() then reads back.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                if (!s->readAll().contains("\r\n\r\n"))
                    return;
                // The constructor's parameter hides the member of the same name, and it is gone by
                // the time a request arrives, hence this->body.
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: "
                         + QByteArray::number(this->body.size()) + "\r\n\r\n" + this->body);
                s->disconnectFromHost();
            });
        });
    }
    QString url() const { return QString("http://127.0.0.1:%1/dyndns/getip").arg(serverPort()); }
    QByteArray body;
};

} // namespace

class TestUtils : public QObject
{
    Q_OBJECT
private slots:
    void desMatchesOpenssl_data();
    void desMatchesOpenssl();
    void desShortKeyIsZeroPadded();
    void base64KeepsZeroBytes();
    void parsePublicIp_data();
    void parsePublicIp();
    void getPublicIpFromEchoService();
    void getPublicIpUnreachable();
    void ansiLimits();
    void numberText();
    void macAddressShape();
};

void TestUtils::desMatchesOpenssl_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<int>("cipherLen");
    // The padding fills up to the next multiple of 8 and adds a full block when the length already
    // is one: 0 bytes give 8, 7 give 8, 8 give 16.
    QTest::newRow("0 bytes") << QByteArray() << 8;
    QTest::newRow("7 bytes") << QByteArray("1234567") << 8;
    QTest::newRow("8 bytes") << QByteArray("12345678") << 16;
    QTest::newRow("9 bytes") << QByteArray("123456789") << 16;
    // The length counts UTF-8 bytes: seven Chinese characters make 21 and the ASCII part 13,
    // together 34, padded to 40.
    QTest::newRow("chinese utf-8") << QString("证据保全 https://例子.cn/页").toUtf8() << 40;
    QTest::newRow("abc") << QByteArray("abc") << 8;
}

void TestUtils::desMatchesOpenssl()
{
    QFETCH(QByteArray, plain);
    QFETCH(int, cipherLen);
    const std::string cipher = desEncrypt(plain.toStdString(), kTextCipherKey);
    QCOMPARE(int(cipher.size()), cipherLen);
    // The hex digits have to spell the same key as kTextCipherKey, so a change of that constant
    // needs a change here.
    const QByteArray expected = opensslDes(plain, "50656c6d61725762");
    QCOMPARE(QByteArray::fromStdString(cipher), expected);
    const std::string b64 = base64Encode(reinterpret_cast<const unsigned char *>(cipher.data()), cipher.size());
    QCOMPARE(QByteArray::fromStdString(b64), expected.toBase64());
    QCOMPARE(desDecrypt(cipher, kTextCipherKey), plain.toStdString());
    // One fixed result that does not depend on the openssl program.
    if (plain == "abc")
        QCOMPARE(QByteArray::fromStdString(cipher).toHex(), QByteArray("e7e4b2eb3f34519f"));
}

void TestUtils::desShortKeyIsZeroPadded()
{
    const std::string cipher = desEncrypt("payload", "key");
    // The hex key is the three bytes of the short key followed by five zero bytes.
    QCOMPARE(QByteArray::fromStdString(cipher), opensslDes("payload", "6b65790000000000"));
    // Only the first eight bytes of a long key count.
    QCOMPARE(desEncrypt("payload", "PelmarWbEXTRA"), desEncrypt("payload", "PelmarWb"));
}

void TestUtils::base64KeepsZeroBytes()
{
    // The zeros at the front would end a C string at once, so the length has to be passed along.
    // The five bytes split into 0 0 1, giving AAAB, and 0 ff, giving AP8 and one = sign.
    const unsigned char bytes[] = {0, 0, 1, 0, 0xff};
    QCOMPARE(base64Encode(bytes, 5), std::string("AAABAP8="));
    QCOMPARE(base64Encode(bytes, 0), std::string());
    QCOMPARE(base64Encode(bytes, 1), std::string("AA=="));
    QCOMPARE(base64Decode("AAABAP8="), std::string(reinterpret_cast<const char *>(bytes), 5));
}

void TestUtils::parsePublicIp_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("address");
    // Without brackets the body comes back untouched, line break included.
    QTest::newRow("bare with line break") << "203.0.113.7\n" << "203.0.113.7\n";
    QTest::newRow("bracketed in words") << "Current IP Check [198.51.100.2] ok" << "198.51.100.2";
    QTest::newRow("last bracket wins") << "[1.1.1.1] then [2.2.2.2]" << "2.2.2.2";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("only brackets") << "[]" << "";
}

void TestUtils::parsePublicIp()
{
    QFETCH(QString, body);
    QFETCH(QString, address);
    // The leading :: is needed because the slot of the same name hides the free function inside
    // the class.
    QCOMPARE(::parsePublicIp(body), address);
}

void TestUtils::getPublicIpFromEchoService()
{
    OneShotHttp server("your address [192.0.2.44]");
    qputenv("PELMAR_IP_ECHO_URL", server.url().toUtf8());
    // The server lives on this thread, so it can answer only because events are processed while
    // the call waits.
    QCOMPARE(getPublicIp(), QString("192.0.2.44"));
}

void TestUtils::getPublicIpUnreachable()
{
    // Listening and closing again yields a port number with no listener behind it, so the
    // connection is refused instead of hanging.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("PELMAR_IP_ECHO_URL", QString("http://127.0.0.1:%1/dyndns/getip").arg(port).toUtf8());
    QCOMPARE(getPublicIp(), QString());
}

void TestUtils::ansiLimits()
{
    const std::u16string longWide(600, u'中');  // 3 bytes each in UTF-8
    const std::string narrow = toAnsi(longWide);
    QVERIFY(narrow.size() <= 511);
    // 170 characters of 3 bytes make 510, and one more would need 513, above the limit of 511.
    QCOMPARE(int(narrow.size()), 510);  // cut at a character boundary
    QCOMPARE(fromAnsi(narrow).size(), size_t(170));

    const std::string longNarrow(1000, 'a');
    // The way back has a limit of its own, 255 UTF-16 units.
    QCOMPARE(fromAnsi(longNarrow).size(), size_t(255));
    QCOMPARE(toAnsi(u"abc"), std::string("abc"));
    QCOMPARE(fromAnsi("\xe4\xb8\xad"), std::u16string(u"中"));
}

void TestUtils::numberText()
{
    QCOMPARE(intToString(-12), std::string("-12"));
    // 1.5 here and 2.25 below have exact binary forms, so comparing without a tolerance works.
    QCOMPARE(floatToString(1.5f), std::string("1.500000"));
    // Parsing stops at the first character that is no digit, and text without a leading number
    // gives 0.
    QCOMPARE(stringToInt("42abc"), 42);
    QCOMPARE(stringToInt("abc"), 0);
    QCOMPARE(stringToFloat("2.25"), 2.25f);
}

void TestUtils::macAddressShape()
{
    const QString mac = getMacAddress();
    // An empty result is accepted. Otherwise it has to be six pairs of upper-case hex digits
    // joined by colons.
    if (!mac.isEmpty())
        QVERIFY2(QRegularExpression("^([0-9A-F]{2}:){5}[0-9A-F]{2}$").match(mac).hasMatch(), qPrintable(mac));
}

QTEST_GUILESS_MAIN(TestUtils)
#include "test_utils.moc"

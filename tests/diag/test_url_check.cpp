/*
 * Pins down how an address is reduced to its host, which hosts count as valid, and the shape of
 * the top-level domain list. The first two checks are tables: Qt Test calls the slot ending in
 * _data once, then runs the slot of the same name for each row, and rows share no state. The last
 * check reads the list directly and works from the whole string to single names, then to totals
 * over the distinct ones.
 */
#include "diag/urlCheck.h"

#include <QtTest>
#include <algorithm>
#include <set>

namespace {

// The length must not be negative: the cast to size_t would turn -1 into an enormous count.
std::string label(int length, char letter = 'a')
{
    return std::string(static_cast<size_t>(length), letter);
}

// A host of exactly `length` characters: 63-letter labels, then a filler
// label, then ".com".
std::string hostOfLength(int length)
{
    std::string host;
    // 64 is a full label with its dot, 4 is ".com", and the 1 keeps room for at least one filler
    // letter. For 253 the loop runs three times and stops at 192 characters, because 192 + 69 is
    // 261.
    while (static_cast<int>(host.size()) + 64 + 1 + 4 <= length)
        host += label(63) + ".";
    // The filler takes what is left: 253 - 192 - 4 = 57 letters, or 58 for a 254-character host.
    // Both are under 63, so only the total length separates those two cases. A length below 5
    // leaves no room for a filler.
    host += label(length - static_cast<int>(host.size()) - 4, 'b') + ".com";
    return host;
}

} // namespace

class TestUrlCheck : public QObject
{
    Q_OBJECT
private slots:
    void stripSchemeAndHost_data();
    void stripSchemeAndHost();
    void isValidUrl_data();
    void isValidUrl();
    void topLevelDomainList();
};

void TestUrlCheck::stripSchemeAndHost_data()
{
    // QByteArray is a type Qt's metatype system already knows, so it can serve as a column; the
    // test converts to and from std::string around the calls.
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("stripped");
    QTest::addColumn<QByteArray>("host");

    QTest::newRow("bare host") << QByteArray("www.example.com") << QByteArray("www.example.com")
                               << QByteArray("www.example.com");
    // Without a scheme the path goes too, so both results are the same. After http or https,
    // stripScheme keeps the path and only getHost cuts it.
    QTest::newRow("host and path") << QByteArray("www.example.com/a/b") << QByteArray("www.example.com")
                                   << QByteArray("www.example.com");
    QTest::newRow("http with path") << QByteArray("http://www.example.com/a/b")
                                    << QByteArray("www.example.com/a/b") << QByteArray("www.example.com");
    QTest::newRow("https with query") << QByteArray("https://www.example.cn/a?b=c")
                                      << QByteArray("www.example.cn/a?b=c") << QByteArray("www.example.cn");
    QTest::newRow("https, three slashes") << QByteArray("https:///www.example.com")
                                          << QByteArray("www.example.com") << QByteArray("www.example.com");
    QTest::newRow("one slash after scheme")
        << QByteArray("http:/www.example.com/x") << QByteArray("www.example.com/x")
        << QByteArray("www.example.com");
    QTest::newRow("port stays in host")
        << QByteArray("http://www.example.com:8080/x") << QByteArray("www.example.com:8080/x")
        << QByteArray("www.example.com:8080");
    // With nothing behind the slashes they stay in the stripped text, and the host, cut at the
    // first slash, is empty.
    QTest::newRow("http alone") << QByteArray("http://") << QByteArray("//") << QByteArray("");
    // An unrecognised scheme is treated as plain text up to the first slash, which leaves "ftp:".
    // The colon then makes the address invalid in the other table.
    QTest::newRow("ftp is no scheme")
        << QByteArray("ftp://www.example.com/a") << QByteArray("ftp:") << QByteArray("ftp:");
    QTest::newRow("capital scheme is no scheme")
        << QByteArray("HTTP://www.example.com") << QByteArray("HTTP:") << QByteArray("HTTP:");
    QTest::newRow("empty") << QByteArray("") << QByteArray("") << QByteArray("");
    QTest::newRow("leading slash") << QByteArray("/www.example.com") << QByteArray("") << QByteArray("");
}

void TestUrlCheck::stripSchemeAndHost()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, stripped);
    QFETCH(QByteArray, host);
    QCOMPARE(QByteArray::fromStdString(stripScheme(address.toStdString())), stripped);
    QCOMPARE(QByteArray::fromStdString(getHost(address.toStdString())), host);
}

void TestUrlCheck::isValidUrl_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("valid");

    QTest::newRow("three labels, com") << QByteArray("www.example.com") << true;
    QTest::newRow("scheme and path") << QByteArray("http://www.example.com/a/b") << true;
    QTest::newRow("https, cn, query") << QByteArray("https://www.example.cn/a?b=c") << true;
    QTest::newRow("trailing slash") << QByteArray("www.example.com/") << true;
    QTest::newRow("capital inner labels") << QByteArray("WWW.Example.com") << true;
    // Case matters only in the last label: the list is lower case and a capital spelling is
    // expected to miss it, while the row above accepts capitals further left.
    QTest::newRow("capital top-level domain") << QByteArray("WWW.EXAMPLE.COM") << false;
    QTest::newRow("mixed-case top-level domain") << QByteArray("www.example.Com") << false;
    QTest::newRow("unknown top-level domain") << QByteArray("example.notatld") << false;
    QTest::newRow("new generic domain") << QByteArray("shop.example.online") << true;
    QTest::newRow("country code from a wildcard rule") << QByteArray("www.example.ck") << true;
    QTest::newRow("single label that is a domain") << QByteArray("com") << true;
    // The root-zone list, not only what is delegated today: the last generic
    // domain, the infrastructure domain and reserved or retired country codes.
    QTest::newRow("last generic domain") << QByteArray("www.example.zulu") << true;
    QTest::newRow("infrastructure domain") << QByteArray("1.0.0.127.in-addr.arpa") << true;
    // The + binds tighter than <<, so the code is joined to the host before the row receives it:
    // "an" gives "example.an".
    for (const char *code : { "an", "bl", "bq", "eh", "mf", "tp", "um", "ss", "gb" })
        QTest::newRow(qPrintable(QStringLiteral("country code %1").arg(code)))
            << QByteArray("example.") + code << true;
    // Names reserved for tests and documentation are no top-level domains.
    for (const char *reserved : { "test", "example", "invalid", "local" })
        QTest::newRow(qPrintable(QStringLiteral("reserved name %1").arg(reserved)))
            << QByteArray("www.example.") + reserved << false;
    QTest::newRow("localhost") << QByteArray("localhost") << false;
    // Digits alone are no reason to refuse a label, as the in-addr.arpa row shows; here the last
    // label, "1", is no top-level domain.
    QTest::newRow("IPv4 address") << QByteArray("192.168.1.1") << false;
    QTest::newRow("double dot") << QByteArray("www..example.com") << false;
    QTest::newRow("leading dot") << QByteArray(".example.com") << false;
    QTest::newRow("trailing dot") << QByteArray("example.com.") << false;
    QTest::newRow("trailing dot before path") << QByteArray("http://example.com./a") << false;
    QTest::newRow("label starts with hyphen") << QByteArray("-www.example.com") << false;
    QTest::newRow("inner label starts with hyphen") << QByteArray("www.-example.com") << false;
    QTest::newRow("label ends with hyphen") << QByteArray("www-.example.com") << false;
    QTest::newRow("host ends with hyphen") << QByteArray("www.example.com-") << false;
    QTest::newRow("inner hyphens") << QByteArray("a-b--c.example.com") << true;
    QTest::newRow("underscore") << QByteArray("www_1.example.com") << false;
    QTest::newRow("space") << QByteArray("www.exa mple.com") << false;
    QTest::newRow("port") << QByteArray("www.example.com:8080") << false;
    QTest::newRow("port with scheme and path") << QByteArray("http://www.example.com:80/a") << false;
    // Only a slash ends the host, so "?a=1" stays part of the last label. With "/a" before the
    // query, the same kind of address is valid.
    QTest::newRow("query without path") << QByteArray("www.example.com?a=1") << false;
    QTest::newRow("user info") << QByteArray("http://user@www.example.com/") << false;
    QTest::newRow("63-letter label") << QByteArray::fromStdString(label(63) + ".com") << true;
    QTest::newRow("64-letter label") << QByteArray::fromStdString(label(64) + ".com") << false;
    // The long label stands in the middle here, so a check of the first label alone would not pass
    // this row.
    QTest::newRow("64-letter label inside")
        << QByteArray::fromStdString("www." + label(64) + ".com") << false;
    QTest::newRow("253-character host") << QByteArray::fromStdString(hostOfLength(253)) << true;
    QTest::newRow("254-character host") << QByteArray::fromStdString(hostOfLength(254)) << false;
    QTest::newRow("non-ASCII label") << QByteArray("www.\xe4\xbe\x8b\xe5\xad\x90.com") << false;
    QTest::newRow("non-ASCII top-level domain") << QByteArray("example.\xe4\xb8\xad\xe5\x9b\xbd") << false;
    // A hex escape takes in every hex digit that follows it; the dot ends this one. A letter from
    // a to f in its place would change the byte.
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9.com") << false;
    QTest::newRow("punycode labels") << QByteArray("xn--fsqu00a.xn--fiqs8s") << true;
    QTest::newRow("ftp scheme") << QByteArray("ftp://www.example.com") << false;
    QTest::newRow("http alone") << QByteArray("http://") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestUrlCheck::isValidUrl()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, valid);
    // The leading :: is needed: inside the class the plain name finds this slot, which takes no
    // arguments and hides the function under test.
    QCOMPARE(::isValidUrl(address.toStdString()), valid);
}

void TestUrlCheck::topLevelDomainList()
{
    const QByteArray list(kTopLevelDomains);
    // A failed QVERIFY returns from the slot at once, so each later check can rely on the earlier
    // ones.
    QVERIFY(list.startsWith("|com|net|org|"));
    QVERIFY(list.endsWith("|"));
    // The outer bars are cut off first. "|com|net|" becomes "com|net" and splits into two names;
    // uncut, it would give four pieces, the first and last empty, and fail the check below.
    const QList<QByteArray> names = list.mid(1, list.size() - 2).split('|');
    QVERIFY2(names.size() > 1000, QByteArray::number(names.size()).constData());
    std::set<QByteArray> distinct;
    for (const QByteArray &name : names) {
        QVERIFY2(!name.isEmpty(), "empty name between two bars");
        for (const char c : name) {
            // Capitals, dots and bytes outside ASCII all fail, so each entry is a single
            // lower-case label, with punycode for other scripts.
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
            QVERIFY2(allowed, name.constData());
        }
        // insert reports false in second when the name is already there, so a duplicate fails here
        // and is named in the message.
        QVERIFY2(distinct.insert(name).second, name.constData());
    }
    for (const char *expected : { "cn", "arpa", "edu", "xn--fiqs8s", "xyz", "zulu", "an", "um" })
        QVERIFY2(distinct.count(expected), expected);
    // Every two-letter code of the root zone, the reserved and retired ones
    // included.
    const auto twoLetter = std::count_if(
        distinct.begin(), distinct.end(), [](const QByteArray &name) { return name.size() == 2; });
    // An exact count: adding or dropping a two-letter name in the list means changing this number
    // too. The cast gives both sides of QCOMPARE the same type.
    QCOMPARE(static_cast<int>(twoLetter), 255);
    QVERIFY(list.endsWith("|zulu|"));
}

// This main creates no application object, so the tests here cannot use anything that needs an
// event loop. The .moc include below is required because the Q_OBJECT class is defined in a source
// file.
QTEST_APPLESS_MAIN(TestUrlCheck)
#include "test_url_check.moc"

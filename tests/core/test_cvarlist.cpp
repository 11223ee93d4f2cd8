/*
 * Pins down a list of typed values and its text form, where each value is a kind number and its
 * text, joined by "!r!n", between "begin!" and "!end"; an empty list is just "begin!". Values go
 * in through Add() or FromString(), which both append, and come out through a getter for their
 * kind or as text through ToString(). A list is nested by adding its text as a string, and
 * unpacked by parsing that string again. LogCapture collects the messages the getters log on a bad
 * index or kind.
 */
#include "core/CVarList.h"
#include "logCapture.h"

#include <QRandomGenerator>
#include <QtTest>
#include <clocale>

class TestCVarList : public QObject
{
    Q_OBJECT
private slots:
    void textForm_data();
    void textForm();
    void floatsIgnoreTheNumericLocale();
    void addStringSuffixRule_data();
    void addStringSuffixRule();
    void getterSentinels();
    void nestedObjectsSurvive();
    void fromStringAppendsAndDropsUnfinished();
    void deepCopy();
    void fromStringOnHostileText();
};

void TestCVarList::textForm_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << QByteArray("begin!") << 0;
    // Splits at "!r!n" into 0, 5, 2 and ab: kind 0 with 5, then kind 2 with "ab", so two values.
    QTest::newRow("int and string") << QByteArray("begin!0!r!n5!r!n2!r!nab!end") << 2;
    QTest::newRow("float six decimals") << QByteArray("begin!1!r!n1.500000!end") << 1;
    QTest::newRow("negative int") << QByteArray("begin!0!r!n-42!end") << 1;
    QTest::newRow("wide string") << QByteArray("begin!3!r!n\xe4\xb8\xad\xe6\x96\x87!end") << 1;
    QTest::newRow("empty string") << QByteArray("begin!2!r!n!end") << 1;
}

// Every example must parse to `count` values and write back to the same text.
void TestCVarList::textForm()
{
    QFETCH(QByteArray, text);
    QFETCH(int, count);
    CVarList list;
    list.FromString(text.toStdString());
    QCOMPARE(list.Count(), count);
    QCOMPARE(QByteArray::fromStdString(list.ToString()), text);
}

void TestCVarList::floatsIgnoreTheNumericLocale()
{
    // A locale whose decimal point is a comma, as a Russian or German user has.
    const std::string saved = setlocale(LC_NUMERIC, nullptr);
    // A failed setlocale() changes nothing, so the skip has nothing to restore. The old name is
    // held in a string of its own because later calls may overwrite the buffer it came from.
    if (!setlocale(LC_NUMERIC, "ru_RU.UTF-8") && !setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        QSKIP("no locale with a decimal comma is installed");
    char comma[16];
    snprintf(comma, sizeof comma, "%.1f", 1.5);
    const QByteArray written = QByteArray::fromStdString(CVarList().Add(1.5f).Add(-0.25f).ToString());
    CVarList read;
    read.FromString("begin!1!r!n2.250000!r!n1!r!n-3.5!end");
    // Restored before the first comparison: a failed QCOMPARE returns at once and would leave the
    // comma locale in force for the tests that follow.
    setlocale(LC_NUMERIC, saved.c_str());

    QCOMPARE(QByteArray(comma), QByteArray("1,5")); // the locale was in force
    QCOMPARE(written, QByteArray("begin!1!r!n1.500000!r!n1!r!n-0.250000!end"));
    QCOMPARE(read.Count(), 2);
    QCOMPARE(read.GetFloatValue(0), 2.25f);
    QCOMPARE(read.GetFloatValue(1), -3.5f);
}

void TestCVarList::addStringSuffixRule_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("kind");
    // The ending alone decides: this is no list text, yet it is stored as an object.
    QTest::newRow("ends with end mark") << QByteArray("result!end") << int(VAR_TYPE_OBJ);
    QTest::newRow("end mark alone") << QByteArray("!end") << int(VAR_TYPE_OBJ);
    QTest::newRow("end mark inside only") << QByteArray("a!endb") << int(VAR_TYPE_STRING);
    QTest::newRow("shorter than mark") << QByteArray("end") << int(VAR_TYPE_STRING);
    QTest::newRow("empty") << QByteArray("") << int(VAR_TYPE_STRING);
}

void TestCVarList::addStringSuffixRule()
{
    QFETCH(QByteArray, value);
    QFETCH(int, kind);
    LogCapture log;
    CVarList list;
    list.Add(value.toStdString());
    QCOMPARE(list.GetVar(0).type, kind);
    if (kind == VAR_TYPE_OBJ) {
        QCOMPARE(list.GetObjValue(0), value.toStdString());
        QCOMPARE(list.GetStringValue(0), std::string());
        QCOMPARE(log.count("GetStringValue 错误的参数\n\r\n"), 1);
    } else {
        QCOMPARE(list.GetStringValue(0), value.toStdString());
        QCOMPARE(log.count("错误的参数"), 0);
    }
}

void TestCVarList::getterSentinels()
{
    LogCapture log;
    CVarList empty;
    // A failed read returns -9999, which a caller cannot tell from a stored -9999.
    QCOMPARE(empty.GetIntValue(0), -9999);
    QCOMPARE(empty.GetIntValue(-1), -9999);
    QCOMPARE(empty.GetFloatValue(0), -9999.0f);
    QCOMPARE(empty.GetObjValue(0), std::string());
    QCOMPARE(empty.GetWStringValue(0), std::u16string());
    const CVar bad = empty.GetVar(3);
    QCOMPARE(bad.type, int(VAR_TYPE_WSTRING));
    QVERIFY(bad.wstringValue.empty());

    CVarList list;
    list.Add(27).Add("abc").Add(1.5f).Add(std::u16string(u"宽"));
    QCOMPARE(list.GetStringValue(1), std::string("abc"));
    QCOMPARE(list.GetIntValue(1), -9999);     // a string is never read as a number
    QCOMPARE(list.GetFloatValue(0), -9999.0f); // nor an integer as a float
    QCOMPARE(list.GetIntValue(0), 27);
    QCOMPARE(list.GetFloatValue(2), 1.5f);
    QCOMPARE(list.GetWStringValue(3), std::u16string(u"宽"));
    QCOMPARE(list.GetStringValue(3), std::string());
    QCOMPARE(list.Count(), 4);  // failed reads change nothing

    const QByteArray text = log.contents();
    QCOMPARE(text.count("GetIntValue 错误的参数\n\r\n"), 3);
    QCOMPARE(text.count("GetFloatValue 错误的参数\n\r\n"), 2);
    QCOMPARE(text.count("GetObjValue 错误的参数\n\r\n"), 1);
    // The wide-string getter and GetVar share the string getter's message.
    QCOMPARE(text.count("GetStringValue 错误的参数\n\r\n"), 3);
}

void TestCVarList::nestedObjectsSurvive()
{
    CVarList inner;
    inner.Add("x");
    CVarList deeper;
    // The inner text ends in "!end", so Add() stores it as an object. An empty list would go in as
    // a plain string, since its text "begin!" has no end mark.
    deeper.Add(7).Add(inner.ToString());

    CVarList outer;
    outer.Add(1).Add(deeper.ToString()).Add("tail");
    QCOMPARE(outer.GetVar(1).type, int(VAR_TYPE_OBJ));

    CVarList back;
    // The text of deeper ends in "x!end!end", so the parser has to pair each inner "begin!" with
    // its own "!end"; stopping at the first one would cut the object short and lose "tail".
    back.FromString(outer.ToString());
    QCOMPARE(back.Count(), 3);
    QCOMPARE(back.GetIntValue(0), 1);
    QCOMPARE(back.GetObjValue(1), deeper.ToString());
    QCOMPARE(back.GetStringValue(2), std::string("tail"));

    CVarList level2;
    level2.FromString(back.GetObjValue(1));
    QCOMPARE(level2.GetIntValue(0), 7);
    CVarList level3;
    level3.FromString(level2.GetObjValue(1));
    QCOMPARE(level3.GetStringValue(0), std::string("x"));
}

void TestCVarList::fromStringAppendsAndDropsUnfinished()
{
    CVarList list;
    list.Add(9);
    // A value is taken once a separator or the end mark follows it: 5 has one, "ab" does not.
    list.FromString("begin!0!r!n5!r!n2!r!nab");  // no end mark: the last value is lost
    QCOMPARE(list.Count(), 2);
    QCOMPARE(list.GetIntValue(0), 9);
    QCOMPARE(list.GetIntValue(1), 5);

    CVarList kinds;
    kinds.FromString("begin!9!r!nzz!r!n0!r!nnotanumber!end");  // unknown kind appends nothing
    QCOMPARE(kinds.Count(), 1);
    // Text that is no number still makes an integer value, 0, instead of being dropped.
    QCOMPARE(kinds.GetIntValue(0), 0);

    CVarList shortText;
    shortText.FromString("begi");
    shortText.FromString("");
    QCOMPARE(shortText.Count(), 0);
}

void TestCVarList::deepCopy()
{
    CVarList a;
    a.Add(1).Add("one");
    CVarList b = a;
    b.Add(2);
    b.items[1].stringValue = "changed";
    QCOMPARE(a.Count(), 2);
    QCOMPARE(a.GetStringValue(1), std::string("one"));

    // Add() has to stop at the two values present at the start; reading on into the ones it
    // appends would never end.
    a.Add(a);  // appending a list to itself doubles it once
    QCOMPARE(a.Count(), 4);
    QCOMPARE(a.GetStringValue(3), std::string("one"));
    // The returned 1 is not a count, as four values were held.
    QCOMPARE(a.Clear(), 1);
    QCOMPARE(a.Count(), 0);
    QCOMPARE(a.ToString(), std::string("begin!"));
}

// Truncations of a valid nested text, unbalanced markers and random bytes
// drawn from the marker alphabet must neither hang nor read out of bounds.
void TestCVarList::fromStringOnHostileText()
{
    CVarList inner;
    inner.Add(1).Add("q");
    CVarList outer;
    outer.Add(inner.ToString()).Add(3.25f).Add(std::u16string(u"中"));
    const std::string good = outer.ToString();
    // Runs from the empty text to the whole one; a cut may lose values but must not yield more
    // than the original three.
    for (size_t cut = 0; cut <= good.size(); ++cut) {
        CVarList l;
        l.FromString(good.substr(0, cut));
        QVERIFY(l.Count() <= 3);
    }

    const std::vector<std::string> odd = {
        "begin!4!r!nbegin!begin!begin!", "begin!4!r!nbegin!!end", "begin!!r!n!r!n!r!n!end",
        "xxxxxx4!r!nbegin!0!r!n1!end!end", "begin!4!r!nbegin!0!r!n1!end",
        std::string("begin!2!r!n\0\0\0!end", 17),
    };
    for (const std::string &s : odd) {
        CVarList l;
        l.FromString(s);
        QVERIFY(l.Count() <= 4);
    }

    const char alphabet[] = "begin!r04end12";
    // The fixed seed gives the same texts on each run, so a failing round can be repeated.
    QRandomGenerator rng(1234);
    for (int round = 0; round < 3000; ++round) {
        std::string s = "begin!";
        const int len = rng.bounded(80);
        // The - 1 leaves out the array's terminating NUL.
        for (int i = 0; i < len; ++i)
            s += alphabet[rng.bounded(int(sizeof alphabet - 1))];
        CVarList l;
        l.FromString(s);
        QVERIFY(l.Count() <= len);
    }
}

QTEST_GUILESS_MAIN(TestCVarList)
#include "test_cvarlist.moc"

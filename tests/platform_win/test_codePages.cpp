// Console output is decoded from the code page it was written in: recorded
// Chinese Windows output (GBK, code page 936) from the fixtures, and, run
// with LANG=ru_RU.UTF-8 (argument "oem866"), Wine's own ipconfig, which then
// writes the Russian OEM code page 866.
#include "check.h"
#include "platform/programRunner.h"
#include "testSupport.h"

#include <cstring>
#include <fstream>
#include <sstream>

using namespace platform;

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    CHECK(in.good() || in.eof());
    return bytes.str();
}

void recordedChineseOutputDecodes(const std::string &fixtures)
{
    const char *names[] = { "ipconfig-all.zh", "tracert.zh" };
    for (const char *name : names) {
        const std::string gbk = readFile(fixtures + "/" + name + ".gbk.txt");
        const std::string utf8 = readFile(fixtures + "/" + name + ".utf8.txt");
        CHECK(!gbk.empty());
        CHECK(gbk != utf8); // the fixture really is in another encoding
        CHECK_EQ_STR(decodeCodePage(gbk, 936), utf8);
    }
    // A lead byte with nothing after it is not dropped silently.
    const std::string cut = decodeCodePage(std::string("ok\xC5", 3), 936);
    CHECK(cut.size() > 2 && cut.compare(0, 2, "ok") == 0);
    CHECK_EQ_STR(decodeCodePage("plain ascii\r\n", 936), "plain ascii\r\n");
    CHECK_EQ_STR(decodeCodePage("", 936), "");
}

// True when the text holds Cyrillic letters in UTF-8 (U+0400..U+04FF).
bool hasCyrillic(const std::string &text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if ((lead == 0xD0 || lead == 0xD1) && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
            return true;
    }
    return false;
}

void russianConsoleDecodes()
{
    CHECK(GetOEMCP() == 866);
    programRequest request;
    request.program = "ipconfig";
    request.arguments = { "/all" };
    request.timeoutMs = 60000;
    const programResult result = runProgram(request);
    CHECK(result.status == programStatus::finished);
    CHECK(result.codePage == 866);
    CHECK(hasCyrillic(result.outputUtf8));
    // Read as UTF-8 the bytes would not be Cyrillic: they really were 866.
    CHECK(!hasCyrillic(result.outputBytes));
    CHECK_EQ_STR(result.outputUtf8, decodeCodePage(result.outputBytes, 866));
    printf("%s\n", result.outputUtf8.substr(0, 200).c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "oem866") == 0)
        russianConsoleDecodes();
    else if (argc > 1)
        recordedChineseOutputDecodes(argv[1]);
    else
        CHECK(!"usage: test_codePages <fixture folder> | oem866");
    return winTest::result();
}

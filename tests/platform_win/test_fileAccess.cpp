// The client's own files on Windows: a second name planted at a file's name
// is replaced, never written through; truncation waits for that check; new
// files are created exclusively; a rename without replace keeps what is
// there; descriptors write bytes as they are (no CR added); names outside
// the ANSI code page work.
#include "check.h"
#include "platform/fileAccess.h"
#include "platform/win/winSupport.h"

#include <cerrno>
#include <cstring>
#include <io.h>

using namespace platform;

namespace {

std::string g_dir;

std::string path(const char *name)
{
    return g_dir + "\\" + name;
}

bool writeText(const std::string &file, const std::string &text)
{
    const int fd = openOwnFileFd(file, fileWriteOnly | fileCreate | fileTruncate);
    if (fd < 0)
        return false;
    const bool ok = writeFd(fd, text.data(), text.size()) == static_cast<int64_t>(text.size());
    return closeFd(fd) == 0 && ok;
}

std::string readText(const std::string &file)
{
    bool notPlain = false;
    const int fd = openPlainFileForReading(file, &notPlain);
    if (fd < 0)
        return "<unreadable>";
    std::string text;
    const int64_t size = fileSizeFd(fd);
    text.resize(size > 0 ? static_cast<size_t>(size) : 0);
    if (!text.empty() && _read(fd, &text[0], static_cast<unsigned>(text.size())) != size)
        text = "<short read>";
    closeFd(fd);
    return text;
}

void ownFileOpens()
{
    // A plain file: opened as it is; truncation and append as asked.
    CHECK(writeText(path("plain.txt"), "one\ntwo\n"));
    CHECK_EQ_STR(readText(path("plain.txt")), "one\ntwo\n");
    ownFileReplaced replaced = ownFileReplaced::symbolicLink;
    int fd = openOwnFileFd(path("plain.txt"), fileWriteOnly | fileAppend, &replaced);
    CHECK(fd >= 0 && replaced == ownFileReplaced::nothing);
    CHECK(writeFd(fd, "three\n", 6) == 6);
    closeFd(fd);
    CHECK_EQ_STR(readText(path("plain.txt")), "one\ntwo\nthree\n");

    // A hard link planted at the log's name: the name is replaced by a new
    // file, and the other name keeps its text (truncation came after the
    // check).
    CHECK(writeText(path("victim.txt"), "keep me"));
    CHECK(CreateHardLinkW(
        win::utf8ToWide(path("log.txt")).c_str(), win::utf8ToWide(path("victim.txt")).c_str(), nullptr));
    fd = openOwnFileFd(path("log.txt"), fileWriteOnly | fileCreate | fileTruncate, &replaced);
    CHECK(fd >= 0);
    CHECK(replaced == ownFileReplaced::hardLink);
    CHECK(writeFd(fd, "new", 3) == 3);
    closeFd(fd);
    CHECK_EQ_STR(readText(path("victim.txt")), "keep me");
    CHECK_EQ_STR(readText(path("log.txt")), "new");
    fileIdentity a, b;
    CHECK(identifyFile(path("log.txt"), true, &a) && identifyFile(path("victim.txt"), true, &b) && !(a == b));

    // A folder at the name is neither removed nor opened.
    CHECK(CreateDirectoryW(win::utf8ToWide(path("folder")).c_str(), nullptr));
    CHECK(openOwnFileFd(path("folder"), fileWriteOnly | fileCreate, &replaced) < 0);
    bool notPlain = false;
    CHECK(openPlainFileForReading(path("folder"), &notPlain) < 0 && notPlain);
    CHECK(GetFileAttributesW(win::utf8ToWide(path("folder")).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    CHECK(openPlainFileForReading(path("missing.txt"), &notPlain) < 0 && !notPlain && errno == ENOENT);
}

void newFilesAndRenames()
{
    // Two files from one template get two names, and the template's X's are
    // replaced in the name given back.
    std::string first = path(".export-XXXXXX");
    std::string second = first;
    const int fd1 = createUniqueFileFd(first);
    const int fd2 = createUniqueFileFd(second);
    CHECK(fd1 >= 0 && fd2 >= 0 && first != second && first.find("XXXXXX") == std::string::npos);
    // Binary: a line end is written as one byte.
    CHECK(writeFd(fd1, "a\nb", 3) == 3);
    CHECK(publishFileFd(fd1));
    CHECK(seekFd(fd1, 0, SEEK_END) == 3 && fileSizeFd(fd1) == 3);
    closeFd(fd1);
    closeFd(fd2);

    // Without replace an existing target stays and the rename says EEXIST;
    // with replace it is replaced.
    CHECK(writeText(path("target.mkv"), "old"));
    CHECK(!renameFile(first, path("target.mkv"), false) && errno == EEXIST);
    CHECK_EQ_STR(readText(path("target.mkv")), "old");
    CHECK(renameFile(first, path("target.mkv"), true));
    CHECK_EQ_STR(readText(path("target.mkv")), "a\nb");
    CHECK(removeFile(second));
    CHECK(!removeFile(second) && errno == ENOENT);
}

void namesOutsideTheCodePage()
{
    // Chinese and Cyrillic in one name: no ANSI code page holds both.
    const std::string name
        = path("\xe8\xaf\x81\xe6\x8d\xae-\xd0\xb7\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c.txt");
    CHECK(writeText(name, "text"));
    CHECK_EQ_STR(readText(name), "text");
    fileIdentity id;
    CHECK(identifyFile(name, false, &id));
    const DWORD attributes = GetFileAttributesW(win::utf8ToWide(name).c_str());
    CHECK(attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY));
}

} // namespace

int main()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    g_dir
        = win::wideToUtf8(std::wstring(temp)) + "pelmar-fileAccess-" + std::to_string(GetCurrentProcessId());
    CHECK(CreateDirectoryW(win::utf8ToWide(g_dir).c_str(), nullptr));
    ownFileOpens();
    newFilesAndRenames();
    namesOutsideTheCodePage();
    return winTest::result();
}

// The runner: arguments arrive whole, exit codes and output come back, the
// time limit ends the whole tree, and nothing is left holding the output.
#include "check.h"
#include "platform/consoleProbes.h"
#include "platform/programRunner.h"
#include "platform/windowsCommands.h"
#include "testSupport.h"

#include "platform/librarySearch.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using platform::programRequest;
using platform::programResult;
using platform::programStatus;
using platform::runProgram;

namespace {

programRequest child(std::vector<std::string> arguments, uint32_t timeoutMs = 60000)
{
    programRequest request;
    request.program = winTest::childProgram();
    request.arguments = std::move(arguments);
    request.timeoutMs = timeoutMs;
    return request;
}

double secondsOf(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void argumentsArriveWhole()
{
    const std::vector<std::string> awkward
        = { "plain", "with space", "", "quote\"inside", "trailing\\", "dir\\with space\\", "back\\\\\"quote",
              "tab\there", "a\\b\\c", "\"", "-n 10 host && del x", "Кириллица 中文" };
    std::vector<std::string> arguments = { "args" };
    arguments.insert(arguments.end(), awkward.begin(), awkward.end());
    const programResult result = runProgram(child(arguments));
    CHECK(result.status == programStatus::finished);
    CHECK(result.exitCode == 0);
    std::string expected;
    for (const std::string &a : awkward)
        expected += "[" + a + "]\n";
    CHECK_EQ_STR(result.outputBytes, expected);
}

void exitCodesAndStreams()
{
    struct
    {
        std::vector<std::string> arguments;
        bool merge;
        int exitCode;
        std::string output;
    } cases[] = {
        { { "exit", "0" }, true, 0, "" },
        { { "exit", "7" }, true, 7, "" },
        { { "exit", "255" }, true, 255, "" },
        { { "stderr", "errors on the console" }, true, 0, "errors on the console" },
        { { "stderr", "errors on the console" }, false, 0, "" },
    };
    for (const auto &c : cases) {
        programRequest request = child(c.arguments);
        request.mergeStandardError = c.merge;
        const programResult result = runProgram(request);
        CHECK(result.status == programStatus::finished);
        CHECK(result.exitCode == c.exitCode);
        CHECK_EQ_STR(result.outputBytes, c.output);
    }
}

void largeOutputNeverBlocks()
{
    const programResult result = runProgram(child({ "bytes", "3000000" }));
    CHECK(result.status == programStatus::finished);
    CHECK(result.outputBytes.size() == 3000000u);
    CHECK(result.outputBytes.compare(0, 5, "abcde") == 0);
    CHECK(result.codePage == GetOEMCP());
}

void timeLimitEndsTheTree()
{
    const std::wstring folder = winTest::scratchFolder(L"runner-tree");
    const std::wstring pidFile = folder + L"\\grandchild.pid";
    programResult result;
    const double seconds = secondsOf([&] {
        result = runProgram(child({ "tree", platform::win::wideToUtf8(pidFile) }, 3000));
    });
    CHECK(result.status == programStatus::timedOut);
    CHECK(result.outputBytes == "started\n"); // what came before the limit is kept
    CHECK(seconds >= 2.5);
    CHECK(seconds < 30); // generous: the machine is shared
    const DWORD grandchild = winTest::readPid(pidFile);
    CHECK(grandchild != 0);
    CHECK(winTest::processGone(grandchild, 10000));
}

void leftoverHoldingTheOutputEnds()
{
    // The program ends at once but leaves a child on its output: the call
    // still returns, with the program's exit code, and the child is gone.
    const std::wstring folder = winTest::scratchFolder(L"runner-orphan");
    const std::wstring pidFile = folder + L"\\grandchild.pid";
    programResult result;
    const double seconds = secondsOf([&] {
        result = runProgram(child({ "orphan", platform::win::wideToUtf8(pidFile) }, 3000));
    });
    CHECK(result.status == programStatus::finished);
    CHECK(result.exitCode == 0);
    CHECK(result.outputBytes == "started\n");
    CHECK(seconds < 30);
    const DWORD grandchild = winTest::readPid(pidFile);
    CHECK(grandchild != 0);
    CHECK(winTest::processGone(grandchild, 10000));
}

void refusedAndMissingPrograms()
{
    const char *programs[] = { "no-such-program-of-pelmar", "probe.bat", "PROBE.CMD", "has\"quote", "" };
    for (const char *program : programs) {
        programRequest request;
        request.program = program;
        request.timeoutMs = 5000;
        const programResult result = runProgram(request);
        CHECK(result.status == programStatus::notStarted);
        CHECK(!result.error.empty());
        CHECK(result.outputBytes.empty());
    }
}

void systemProgramsRun()
{
    // Found the way the system finds programs, without a path or ".exe".
    programRequest request;
    request.program = "ipconfig";
    request.arguments = { "/all" };
    request.timeoutMs = 60000;
    const programResult result = runProgram(request);
    CHECK(result.status == programStatus::finished);
    CHECK(result.exitCode == 0);
    CHECK(!result.outputUtf8.empty());

    CHECK(!platform::findProgram("ipconfig").empty());
    CHECK(platform::findProgram("no-such-program-here").empty());

    // The probes' lines as they run here: one program, the line filter in
    // place of findstr, refusals running nothing.
    const platform::probeOutput pinged = platform::runProbe("ping -n 1 127.0.0.1", "", 60000);
    CHECK(pinged.status == platform::probeStatus::finished);
    CHECK(pinged.text.find("127.0.0.1") != std::string::npos);
    const platform::probeOutput refused = platform::runProbe("ping 127.0.0.1&calc x", "", 60000);
    CHECK(refused.status == platform::probeStatus::refused);
    CHECK(!refused.text.empty());
    const platform::probePlan lookup
        = platform::planProbe("nslookup %COMPUTERNAME% | findstr /i address", "PC-1");
    CHECK(lookup.accepted && lookup.keepAddressLines && lookup.steps.size() == 1);
    CHECK(lookup.steps[0].alternatives[0].program == "nslookup");
}

void childInheritsOnlyItsOutput()
{
    // Another part of the process leaves a pipe inheritable; the child gets
    // its value and writes to it as it could if it had inherited it.
    SECURITY_ATTRIBUTES inherit = { sizeof inherit, nullptr, TRUE };
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    CHECK(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    char value[32];
    snprintf(
        value, sizeof value, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(writeEnd)));
    const programResult result = runProgram(child({ "write-handle", value }));
    CHECK(result.status == programStatus::finished);
    CloseHandle(writeEnd);
    // Empty, and with every write end closed a broken pipe: either way
    // nothing is waiting in it.
    DWORD waiting = 0;
    PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr);
    CHECK(waiting == 0);
    CloseHandle(readEnd);
}

void quickProgramNotHeldByAnotherThreadsChild()
{
    // Children of other calls keep running (they wait for an event) while
    // more of them start; a quick program run meanwhile on another thread is
    // read as soon as it ends, never held open by one of those children.
    const std::wstring eventName = L"pelmar-runner-release-" + std::to_wstring(GetCurrentProcessId());
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    CHECK(release != nullptr);
    HANDLE quickDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const std::string name = platform::win::wideToUtf8(eventName);

    std::atomic<int> waitersEnded { 0 };
    std::vector<std::thread> waiters;
    std::thread spawner([&] {
        for (int i = 0; i < 16 && WaitForSingleObject(quickDone, 0) == WAIT_TIMEOUT; ++i) {
            waiters.emplace_back([&] {
                runProgram(child({ "wait", name }, 150000));
                ++waitersEnded;
            });
            // Keeps starting children across the quick calls below.
            WaitForSingleObject(quickDone, 100);
        }
    });
    std::atomic<int> wrong { 0 };
    std::thread quick([&] {
        for (int i = 0; i < 16; ++i) {
            const std::string tag = "quick-" + std::to_string(i);
            const programResult result = runProgram(child({ "args", tag }, 150000));
            if (result.status != programStatus::finished || result.outputBytes != "[" + tag + "]\n")
                ++wrong;
        }
        SetEvent(quickDone);
    });
    // A bound for a busy machine, far below the waiting children's two
    // minutes: a quick call held by one of them would end only after them.
    const bool quickEnded = WaitForSingleObject(quickDone, 100000) == WAIT_OBJECT_0;
    CHECK(quickEnded);
    CHECK(waitersEnded.load() == 0); // they really were running all along
    SetEvent(release);
    quick.join();
    spawner.join();
    for (std::thread &waiter : waiters)
        waiter.join();
    CHECK(wrong.load() == 0);
    CloseHandle(quickDone);
    CloseHandle(release);
}

void plantedProgramsAreNotRun()
{
    // An ipconfig.exe beside this program, and the current folder there too:
    // the system's own ipconfig runs all the same.
    const std::wstring planted = winTest::besideMe(L"ipconfig.exe");
    CHECK(CopyFileW(winTest::besideMe(L"winTestChild.exe").c_str(), planted.c_str(), FALSE));
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    const std::wstring folder = winTest::besideMe(L"");
    SetCurrentDirectoryW(folder.c_str());

    programRequest request;
    request.program = "ipconfig";
    request.arguments = { "/all" };
    request.timeoutMs = 60000;
    const programResult result = runProgram(request);
    CHECK(result.status == programStatus::finished);
    CHECK(result.exitCode == 0);
    CHECK(result.outputBytes.find("winTestChild") == std::string::npos);
    CHECK(!result.outputUtf8.empty());
    const std::string found = platform::findProgram("ipconfig");
    const std::string system = platform::win::wideToUtf8(platform::win::systemDirectory());
    CHECK(!system.empty() && found.compare(0, system.size(), system) == 0);
    // The probes' lines run the system's programs the same way.
    const platform::probeOutput probe = platform::runProbe("ipconfig/all", "", 60000);
    CHECK(probe.status == platform::probeStatus::finished);
    CHECK(probe.text.find("winTestChild") == std::string::npos);

    SetCurrentDirectoryW(previous);
    DeleteFileW(planted.c_str());
}

void plantedLibrariesAreNotLoaded()
{
    // Any PE file loads as a library; this one sits beside the program.
    const std::wstring planted = winTest::besideMe(L"pelmarplanted.dll");
    CHECK(CopyFileW(winTest::besideMe(L"winTestChild.exe").c_str(), planted.c_str(), FALSE));
    HMODULE before = LoadLibraryW(L"pelmarplanted.dll");
    CHECK(before != nullptr); // the folder is searched until the search is hardened
    if (before)
        FreeLibrary(before);
    CHECK(platform::hardenLibrarySearch());
    HMODULE after = LoadLibraryW(L"pelmarplanted.dll");
    CHECK(after == nullptr);
    if (after)
        FreeLibrary(after);
    HMODULE system = platform::win::loadSystemLibrary(L"dbghelp.dll");
    CHECK(system != nullptr);
    if (system)
        FreeLibrary(system);
    DeleteFileW(planted.c_str());
}

void cancelEndsTheTree()
{
    // A cancel from another thread ends the program and what it started at
    // once; what it wrote before is kept. A token cancelled before the call
    // ends the program as soon as it starts.
    const std::wstring folder = winTest::scratchFolder(L"runner-cancel");
    const std::wstring pidFile = folder + L"\\grandchild.pid";
    programRequest request = child({ "tree", platform::win::wideToUtf8(pidFile) }, 150000);
    request.cancel = std::make_shared<platform::cancelToken>();
    programResult result;
    std::thread call([&] { result = runProgram(request); });
    // The grandchild's id is written before "started": the tree is complete.
    const DWORD until = GetTickCount() + 60000;
    while (winTest::readPid(pidFile) == 0 && static_cast<LONG>(until - GetTickCount()) > 0)
        Sleep(20);
    request.cancel->cancel();
    call.join();
    CHECK(result.status == programStatus::cancelled);
    CHECK(result.outputBytes == "started\n" || result.outputBytes.empty());
    const DWORD grandchild = winTest::readPid(pidFile);
    CHECK(grandchild != 0);
    CHECK(winTest::processGone(grandchild, 10000));

    programRequest early = child({ "sleep", "150000" }, 150000);
    early.cancel = std::make_shared<platform::cancelToken>();
    early.cancel->cancel();
    CHECK(runProgram(early).status == programStatus::cancelled);
}

} // namespace

int main(int argc, char **argv)
{
    // One case by name, when given (for a look at one of them alone).
    const std::string only = argc > 1 ? argv[1] : "";
    const struct
    {
        const char *name;
        void (*run)();
    } cases[] = {
        { "argumentsArriveWhole", argumentsArriveWhole },
        { "exitCodesAndStreams", exitCodesAndStreams },
        { "largeOutputNeverBlocks", largeOutputNeverBlocks },
        { "timeLimitEndsTheTree", timeLimitEndsTheTree },
        { "leftoverHoldingTheOutputEnds", leftoverHoldingTheOutputEnds },
        { "refusedAndMissingPrograms", refusedAndMissingPrograms },
        { "systemProgramsRun", systemProgramsRun },
        { "childInheritsOnlyItsOutput", childInheritsOnlyItsOutput },
        { "quickProgramNotHeldByAnotherThreadsChild", quickProgramNotHeldByAnotherThreadsChild },
        { "plantedProgramsAreNotRun", plantedProgramsAreNotRun },
        { "cancelEndsTheTree", cancelEndsTheTree },
        // Last: it changes the library search of the whole process.
        { "plantedLibrariesAreNotLoaded", plantedLibrariesAreNotLoaded },
    };
    for (const auto &c : cases) {
        if (only.empty() || only == c.name)
            c.run();
    }
    return winTest::result();
}

// The runner: arguments arrive whole, exit codes and output come back, the
// time limit ends the whole tree, and nothing is left holding the output.
#include "check.h"
#include "platform/consoleProbes.h"
#include "platform/programRunner.h"
#include "platform/windowsCommands.h"
#include "testSupport.h"

#include <chrono>
#include <functional>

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

} // namespace

int main()
{
    argumentsArriveWhole();
    exitCodesAndStreams();
    largeOutputNeverBlocks();
    timeLimitEndsTheTree();
    leftoverHoldingTheOutputEnds();
    refusedAndMissingPrograms();
    systemProgramsRun();
    return winTest::result();
}

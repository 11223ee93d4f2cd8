// The Windows program runner: CreateProcessW with a command line quoted from
// the argument list, the output read through a pipe on a thread of its own
// (so a program that writes much never blocks on a full pipe), and the
// program inside a job object that ends the whole tree. Console programs
// write the OEM code page, so that is how the output is decoded.
#include "platform/consoleProbes.h"
#include "platform/programRunner.h"
#include "platform/win/winSupport.h"
#include "platform/windowsCommandLine.h"
#include "platform/windowsCommands.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// What the reader thread shares with the call. Held by both, so that a
// reader that cannot be stopped (a process outside the job still holds the
// pipe) keeps its pipe and buffer alive after the call has returned.
struct pipeReader
{
    win::handle pipe;
    win::handle done; // set when the pipe has ended
    std::mutex lock; // guards output
    std::string output;
};

// Reads the pipe until every writer has closed it.
DWORD WINAPI readAll(void *parameter)
{
    std::shared_ptr<pipeReader> *owned = static_cast<std::shared_ptr<pipeReader> *>(parameter);
    std::shared_ptr<pipeReader> reader = std::move(*owned);
    delete owned;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(reader->pipe.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        std::lock_guard<std::mutex> guard(reader->lock);
        reader->output.append(buffer, got);
    }
    SetEvent(reader->done.get());
    return 0;
}

programResult refused(const std::string &why)
{
    programResult result;
    result.status = programStatus::notStarted;
    result.error = why;
    result.codePage = GetOEMCP();
    return result;
}

} // namespace

programResult runProgram(const programRequest &request)
{
    // A batch file runs through the command interpreter, whose own parsing
    // would undo the argument quoting.
    if (isBatchProgram(request.program))
        return refused("batch files are not run: " + request.program);
    std::string line;
    if (!windowsCommandLine(request.program, request.arguments, line))
        return refused("not a program name: \"" + request.program + "\"");

    SECURITY_ATTRIBUTES inherit = {};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;

    win::handle readEnd;
    win::handle writeEnd;
    if (!CreatePipe(readEnd.receive(), writeEnd.receive(), &inherit, 0))
        return refused("no pipe: " + win::errorText(GetLastError()));
    // Only the child's end is inherited.
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    win::handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        &inherit, OPEN_EXISTING, 0, nullptr));

    win::handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job)
        return refused("no job object: " + win::errorText(GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul.get();
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = request.mergeStandardError ? writeEnd.get() : nul.get();

    std::wstring commandLine = win::utf8ToWide(line);
    PROCESS_INFORMATION info = {};
    // Suspended until it is in the job, so that nothing it starts escapes.
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE,
            CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
            &info))
        return refused(request.program + ": " + win::errorText(GetLastError()));
    win::handle process(info.hProcess);
    win::handle thread(info.hThread);
    if (!AssignProcessToJobObject(job.get(), process.get())) {
        TerminateProcess(process.get(), 1);
        return refused("cannot watch the program: " + win::errorText(GetLastError()));
    }
    ResumeThread(thread.get());
    // The child holds its own copies; ours would keep the pipe open forever.
    writeEnd.reset();
    nul.reset();

    programResult result;
    result.codePage = GetOEMCP();
    auto reader = std::make_shared<pipeReader>();
    reader->pipe = std::move(readEnd);
    reader->done.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    auto *handOver = new std::shared_ptr<pipeReader>(reader);
    win::handle readerThread(CreateThread(nullptr, 0, readAll, handOver, 0, nullptr));
    if (!readerThread) {
        delete handOver;
        // Without a reader a talkative program would block on a full pipe.
        TerminateJobObject(job.get(), 1);
        return refused("no reader thread: " + win::errorText(GetLastError()));
    }
    HANDLE readerDone = reader->done.get();

    const auto start = std::chrono::steady_clock::now();
    auto remainingMs = [&]() -> DWORD {
        const auto spent
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count();
        return spent >= static_cast<long long>(request.timeoutMs)
            ? 0
            : static_cast<DWORD>(request.timeoutMs - spent);
    };

    if (WaitForSingleObject(process.get(), request.timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.get(), &code);
        result.status = programStatus::finished;
        result.exitCode = static_cast<int>(code);
        // Whatever the program left running may still hold the pipe: it gets
        // the rest of the time, then ends with the job.
        if (WaitForSingleObject(readerDone, remainingMs()) != WAIT_OBJECT_0)
            TerminateJobObject(job.get(), 1);
    } else {
        result.status = programStatus::timedOut;
        TerminateJobObject(job.get(), 1);
        // The program itself in any case, should the job not have ended it.
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 5000);
    }
    // Every writer is gone now, so the reader sees the end of the pipe. A
    // process that left the job some other way cannot hold the call up.
    if (WaitForSingleObject(readerDone, 5000) != WAIT_OBJECT_0) {
        CancelSynchronousIo(readerThread.get());
        WaitForSingleObject(readerDone, 1000);
    }
    job.reset();
    {
        std::lock_guard<std::mutex> guard(reader->lock);
        result.outputBytes = reader->output;
    }

    result.outputUtf8 = decodeCodePage(result.outputBytes, result.codePage);
    return result;
}

std::string findProgram(const std::string &name)
{
    std::wstring wide = win::utf8ToWide(name);
    wchar_t found[MAX_PATH];
    const DWORD length = SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    return win::wideToUtf8(std::wstring(found, length));
}

// The probes' programs are the console's own: each line runs as the one
// program it names.
probePlan planProbe(const std::string &line, const std::string &computerName)
{
    probePlan plan;
    const consoleCommand command = mapConsoleCommand(line, computerName);
    if (!command.accepted) {
        plan.refusal = command.refusal;
        return plan;
    }
    programRequest request;
    request.program = command.program;
    request.arguments = command.arguments;
    probeStep step;
    step.alternatives.push_back(request);
    plan.steps.push_back(step);
    plan.keepAddressLines = command.keepAddressLines;
    plan.accepted = true;
    return plan;
}

} // namespace platform

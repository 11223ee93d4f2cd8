// The Windows program runner: CreateProcessW with a command line quoted from
// the argument list, the output read through a pipe on a thread of its own
// (so a program that writes much never blocks on a full pipe), and the
// program inside a job object that ends the whole tree. The child inherits
// exactly two handles, named in an explicit handle list: the pipe's write end
// and NUL. A bare program name means the program in the System32 folder,
// started by its full path, so nothing planted beside our program or in the
// current folder runs in its place. Console programs write the OEM code page
// unless the console was switched to UTF-8; the output says which.
#include "platform/consoleProbes.h"
#include "platform/programRunner.h"
#include "platform/win/winSupport.h"
#include "platform/windowsCommandLine.h"
#include "platform/windowsCommands.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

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
    result.codePage = win::systemOemCodePage();
    return result;
}

// Makes `h` inheritable for the one CreateProcessW call that names it in its
// handle list, and not inheritable again afterwards: a program another part
// of the process starts with plain inheritance (QProcess does) never gets it.
class inheritableFor
{
public:
    explicit inheritableFor(HANDLE h)
        : m_h(h)
    {
        SetHandleInformation(m_h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    ~inheritableFor() { SetHandleInformation(m_h, HANDLE_FLAG_INHERIT, 0); }
    inheritableFor(const inheritableFor &) = delete;
    inheritableFor &operator=(const inheritableFor &) = delete;

private:
    HANDLE m_h;
};

// A process-thread attribute list with one entry: the handles to inherit.
class handleList
{
public:
    handleList(HANDLE first, HANDLE second)
    {
        m_handles[0] = first;
        m_handles[1] = second;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_buffer.resize(size);
        auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_buffer.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
            return;
        m_initialized = true;
        if (UpdateProcThreadAttribute(
                list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles, sizeof m_handles, nullptr, nullptr))
            m_list = list;
    }
    ~handleList()
    {
        if (m_initialized)
            DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_buffer.data()));
    }
    handleList(const handleList &) = delete;
    handleList &operator=(const handleList &) = delete;

    // Null when the list could not be made.
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return m_list; }

private:
    HANDLE m_handles[2];
    std::vector<unsigned char> m_buffer;
    bool m_initialized = false;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

bool isBareName(const std::string &program)
{
    return program.find_first_of("\\/:") == std::string::npos;
}

bool isFile(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The full path runProgram starts for `program`: a bare name in System32
// (".exe" added when it has no extension), a path as it is. Empty when
// there is no such file.
std::wstring resolveProgram(const std::string &program)
{
    if (program.empty())
        return std::wstring();
    if (!isBareName(program)) {
        const std::wstring path = win::utf8ToWide(program);
        return isFile(path) ? path : std::wstring();
    }
    const std::wstring folder = win::systemDirectory();
    if (folder.empty())
        return std::wstring();
    std::wstring path = folder + L"\\" + win::utf8ToWide(program);
    if (program.find('.') == std::string::npos)
        path += L".exe";
    return isFile(path) ? path : std::wstring();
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
    const std::wstring application = resolveProgram(request.program);
    if (application.empty())
        return refused("program not found: " + request.program);
    if (!windowsCommandLine(win::wideToUtf8(application), request.arguments, line))
        return refused("not a program name: \"" + request.program + "\"");

    // Neither end is inheritable: the child's end becomes so only for the
    // moment of its own CreateProcessW.
    win::handle readEnd;
    win::handle writeEnd;
    if (!CreatePipe(readEnd.receive(), writeEnd.receive(), nullptr, 0))
        return refused("no pipe: " + win::errorText(GetLastError()));
    win::handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, 0, nullptr));
    if (!nul)
        return refused("no NUL device: " + win::errorText(GetLastError()));

    win::handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job)
        return refused("no job object: " + win::errorText(GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    const handleList inherited(writeEnd.get(), nul.get());
    if (!inherited.get())
        return refused("no handle list: " + win::errorText(GetLastError()));

    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul.get();
    startup.StartupInfo.hStdOutput = writeEnd.get();
    startup.StartupInfo.hStdError = request.mergeStandardError ? writeEnd.get() : nul.get();
    startup.lpAttributeList = inherited.get();

    std::wstring commandLine = win::utf8ToWide(line);
    PROCESS_INFORMATION info = {};
    BOOL created = FALSE;
    DWORD createError = 0;
    {
        const inheritableFor pipeForCall(writeEnd.get());
        const inheritableFor nulForCall(nul.get());
        // Suspended until it is in the job, so that nothing it starts escapes.
        created = CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
            EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
            nullptr, nullptr, &startup.StartupInfo, &info);
        createError = GetLastError();
    }
    if (!created)
        return refused(request.program + ": " + win::errorText(createError));
    win::handle process(info.hProcess);
    win::handle thread(info.hThread);
    if (!AssignProcessToJobObject(job.get(), process.get())) {
        TerminateProcess(process.get(), 1);
        return refused("cannot watch the program: " + win::errorText(GetLastError()));
    }
    // From here a cancel ends the whole job, whichever thread asks.
    HANDLE jobHandle = job.get();
    armedCancel cancelArmed(request.cancel.get(), [jobHandle] { TerminateJobObject(jobHandle, 1); });
    ResumeThread(thread.get());
    // The child holds its own copies; ours would keep the pipe open forever.
    writeEnd.reset();
    nul.reset();

    programResult result;
    result.codePage = win::systemOemCodePage();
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
    cancelArmed.disarm();
    if (request.cancel && request.cancel->cancelled()) {
        result.status = programStatus::cancelled;
        result.exitCode = -1;
    }
    job.reset();
    {
        std::lock_guard<std::mutex> guard(reader->lock);
        result.outputBytes = reader->output;
    }

    result.codePage = consoleOutputCodePage(result.outputBytes, result.codePage);
    result.outputUtf8 = decodeCodePage(result.outputBytes, result.codePage);
    return result;
}

std::string findProgram(const std::string &name)
{
    return win::wideToUtf8(resolveProgram(name));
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

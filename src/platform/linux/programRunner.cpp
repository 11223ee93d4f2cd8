// The Linux program runner: fork and exec with the argument list (no shell),
// the program in a process group of its own so that a time-out ends
// everything it started, standard input from /dev/null, the output read
// through a pipe with poll until the time limit. Linux programs write UTF-8.
#include "platform/programRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace platform {

namespace {

using clock = std::chrono::steady_clock;

// Closes a descriptor on every way out.
class descriptor
{
public:
    explicit descriptor(int fd = -1)
        : fd_(fd)
    {
    }
    ~descriptor() { reset(); }
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

bool isExecutableFile(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string describeErrno(const char *what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// Writes all of `length` bytes, in the child between fork and exec (only
// async-signal-safe calls there).
void writeFully(int fd, const void *data, size_t length)
{
    const char *at = static_cast<const char *>(data);
    while (length > 0) {
        const ssize_t done = ::write(fd, at, length);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        at += done;
        length -= static_cast<size_t>(done);
    }
}

// Closes the descriptors `first`..`last` (-1: all above `first`) in the
// child; a kernel without close_range gets them closed one by one.
void closeFrom(int first, int last)
{
    const unsigned to = last < 0 ? ~0U : static_cast<unsigned>(last);
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), to, 0U) == 0)
        return;
    const int end = last < 0 ? 65536 : last + 1;
    for (int fd = first; fd < end; ++fd)
        ::close(fd);
}

// The child between fork and exec. Reports the exec's errno through
// `errorFd` (closed on a successful exec) and never returns.
[[noreturn]] void becomeProgram(
    const char *path, char *const *argv, int outputFd, int errorFd, bool mergeErrors)
{
    // The program leads its own group: a time-out kills the group, and with
    // it whatever the program started.
    ::setpgid(0, 0);

    // Signals as a freshly started program expects them: the caller's thread
    // may block some, and ignored ones would stay ignored across exec.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : { SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP })
        ::signal(sig, SIG_DFL);

    // Standard error not merged goes nowhere, as on Windows.
    const int nothing = ::open("/dev/null", O_RDWR);
    if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(outputFd, STDOUT_FILENO) < 0
        || ::dup2(mergeErrors ? outputFd : nothing, STDERR_FILENO) < 0) {
        const int error = errno;
        writeFully(errorFd, &error, sizeof error);
        ::_exit(127);
    }
    // Nothing else of ours reaches the program: descriptors other threads
    // opened without close-on-exec included. The error pipe stays open
    // until exec closes it.
    if (errorFd > 3)
        closeFrom(3, errorFd - 1);
    closeFrom(errorFd + 1, -1);

    ::execve(path, argv, environ);
    const int error = errno;
    writeFully(errorFd, &error, sizeof error);
    ::_exit(127);
}

// Waits for `pid`, retrying on interruption; the wait status.
int reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

// True once `pid` has ended; it stays unreaped (a zombie), so its process
// group id cannot yet be given to anyone else.
bool hasEnded(pid_t pid)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid;
}

// Reads what the pipe holds now; false at its end or on an error.
bool drain(int fd, std::string &output)
{
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

} // namespace

std::string findProgram(const std::string &name)
{
    if (name.empty())
        return std::string();
    if (name.find('/') != std::string::npos)
        return isExecutableFile(name) ? name : std::string();
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    // An ordinary user's PATH often lacks the sbin folders, yet traceroute
    // lives there.
    folders += ":/usr/local/sbin:/usr/sbin:/sbin";
    size_t at = 0;
    while (at <= folders.size()) {
        size_t end = folders.find(':', at);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = end > at ? folders.substr(at, end - at) : std::string(".");
        const std::string candidate = folder + '/' + name;
        if (isExecutableFile(candidate))
            return candidate;
        at = end + 1;
    }
    return std::string();
}

programResult runProgram(const programRequest &request)
{
    programResult result;
    result.codePage = kUtf8CodePage;

    const std::string path = findProgram(request.program);
    if (path.empty()) {
        result.error = "program not found: " + request.program;
        return result;
    }

    // Everything the child needs is built before fork: it may not allocate.
    std::vector<std::string> words;
    words.reserve(request.arguments.size() + 1);
    words.push_back(request.program);
    words.insert(words.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    int outputPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        result.error = describeErrno("pipe", errno);
        return result;
    }
    descriptor readEnd(outputPipe[0]);
    descriptor writeEnd(outputPipe[1]);
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        result.error = describeErrno("pipe", errno);
        return result;
    }
    descriptor errorRead(errorPipe[0]);
    descriptor errorWrite(errorPipe[1]);

    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(request.timeoutMs);
    const pid_t pid = ::fork();
    if (pid < 0) {
        result.error = describeErrno("fork", errno);
        return result;
    }
    if (pid == 0)
        becomeProgram(
            path.c_str(), argv.data(), writeEnd.get(), errorWrite.get(), request.mergeStandardError);

    // Set here as well: whichever of the two runs first, the group exists
    // before anything is sent to it.
    ::setpgid(pid, pid);
    writeEnd.reset();
    errorWrite.reset();

    int execError = 0;
    ssize_t got;
    while ((got = ::read(errorRead.get(), &execError, sizeof execError)) < 0 && errno == EINTR) { }
    if (got == static_cast<ssize_t>(sizeof execError)) {
        reap(pid);
        result.error = describeErrno(path.c_str(), execError);
        return result;
    }

    // Until the program is reaped its group id stays its own, so a cancel
    // from another thread can only reach this tree.
    armedCancel cancelArmed(request.cancel.get(), [pid] { ::kill(-pid, SIGKILL); });

    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
    // A descriptor that becomes readable when the program ends, so the wait
    // needs no polling; kernels without it fall back to a short tick.
    descriptor ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    bool pipeOpen = true;
    bool programEnded = false;
    bool timedOut = false;
    for (;;) {
        if (pipeOpen)
            pipeOpen = drain(readEnd.get(), result.outputBytes);
        if (!programEnded)
            programEnded = hasEnded(pid);
        // Done when the program has ended and nothing it left behind still
        // writes to the pipe; those get the rest of the time.
        if (programEnded && !pipeOpen)
            break;
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            timedOut = !programEnded;
            break;
        }
        pollfd waits[2];
        nfds_t count = 0;
        if (pipeOpen)
            waits[count++] = { readEnd.get(), POLLIN, 0 };
        if (!programEnded && ended.get() >= 0)
            waits[count++] = { ended.get(), POLLIN, 0 };
        int waitMs = static_cast<int>(left > 60000 ? 60000 : left);
        if (!programEnded && ended.get() < 0 && waitMs > 20)
            waitMs = 20;
        ::poll(waits, count, waitMs);
    }
    if (pipeOpen)
        drain(readEnd.get(), result.outputBytes);

    // The program is ended (or out of time) but not yet reaped, so its group
    // id is still its own: whatever it left running ends with it.
    ::kill(-pid, SIGKILL);
    cancelArmed.disarm();
    const int status = reap(pid);

    if (request.cancel && request.cancel->cancelled()) {
        result.status = programStatus::cancelled;
    } else if (timedOut) {
        result.status = programStatus::timedOut;
    } else {
        result.status = programStatus::finished;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.outputUtf8 = decodeCodePage(result.outputBytes, result.codePage);
    return result;
}

std::string decodeCodePage(const std::string &bytes, uint32_t codePage)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    const auto *at = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = at + bytes.size();
    while (at < end) {
        const unsigned char lead = *at;
        if (lead < 0x80) {
            text += static_cast<char>(lead);
            ++at;
            continue;
        }
        // Only UTF-8 is known here: every other byte above ASCII is one
        // unknown character.
        const size_t length = codePage == kUtf8CodePage ? utf8SequenceLength(at, end) : 0;
        if (length > 0) {
            text.append(reinterpret_cast<const char *>(at), length);
            at += length;
        } else {
            // One replacement per byte that starts no valid sequence, so the
            // next byte gets its own chance.
            text += kReplacement;
            ++at;
        }
    }
    return text;
}

} // namespace platform

#include "platform/crashDump.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Everything the handler touches is preallocated here; it calls only
// async-signal-safe functions (open, read, write, close, unlink, signal,
// raise) plus backtrace_symbols_fd, whose library is loaded ahead of time.
namespace {

char g_dumpDir[4096];
long g_utcOffsetSeconds = 0;  // local time = UTC + this, read at install
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

size_t cstrLen(const char *s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

void put(int fd, const char *s)
{
    size_t len = cstrLen(s);
    while (len > 0) {
        const ssize_t n = write(fd, s, len);
        if (n <= 0)
            return;
        s += n;
        len -= static_cast<size_t>(n);
    }
}

// Writes `value` in decimal (base 10) or hexadecimal with at least `width` digits.
void putNum(int fd, unsigned long value, unsigned base, int width)
{
    char buf[32];
    int pos = 31;
    buf[pos] = '\0';
    do {
        const unsigned digit = static_cast<unsigned>(value % base);
        buf[--pos] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
        --width;
    } while ((value != 0 || width > 0) && pos > 0);
    put(fd, buf + pos);
}

void appendNum(char *dst, size_t &pos, size_t cap, int value, int width)
{
    char digits[16];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 15);
    while (n < width && n < 15)
        digits[n++] = '0';
    while (n > 0 && pos + 1 < cap)
        dst[pos++] = digits[--n];
    dst[pos] = '\0';
}

void appendStr(char *dst, size_t &pos, size_t cap, const char *s)
{
    while (*s && pos + 1 < cap)
        dst[pos++] = *s++;
    dst[pos] = '\0';
}

// True when /proc/self/status names a tracer (a debugger is attached).
bool debuggerAttached()
{
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    const char *p = strstr(buf, "TracerPid:");
    if (!p)
        return false;
    p += 10;
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p != '0';
}

void copyFile(int out, const char *path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        if (write(out, buf, static_cast<size_t>(n)) != n)
            break;
    }
    close(fd);
}

void onFatalSignal(int sig, siginfo_t *info, void *)
{
    // Only the first fault writes a dump; then the default action ends us.
    for (int s : kSignals)
        signal(s, SIG_DFL);

    if (g_dumpDir[0] != '\0' && !debuggerAttached()) {
        // localtime_r is not on the async-signal-safe list: it may take the
        // time-zone lock. Use the zone offset captured at install time instead.
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        long t = static_cast<long>(ts.tv_sec) + g_utcOffsetSeconds;
        long days = t / 86400;
        long secs = t % 86400;
        if (secs < 0) {
            secs += 86400;
            --days;
        }
        // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
        days += 719468;
        const long era = (days >= 0 ? days : days - 146096) / 146097;
        const long doe = days - era * 146097;
        const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        long year = yoe + era * 400;
        const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const long mp = (5 * doy + 2) / 153;
        const long day = doy - (153 * mp + 2) / 5 + 1;
        const long month = mp < 10 ? mp + 3 : mp - 9;
        if (month <= 2)
            ++year;

        char path[4200];
        size_t pos = 0;
        path[0] = '\0';
        appendStr(path, pos, sizeof path, g_dumpDir);
        appendStr(path, pos, sizeof path, "/Dump-");
        appendNum(path, pos, sizeof path, static_cast<int>(year), 4);
        appendNum(path, pos, sizeof path, static_cast<int>(month), 2);
        appendNum(path, pos, sizeof path, static_cast<int>(day), 2);
        appendStr(path, pos, sizeof path, "-");
        appendNum(path, pos, sizeof path, static_cast<int>(secs / 3600), 2);
        appendNum(path, pos, sizeof path, static_cast<int>(secs / 60 % 60), 2);
        appendNum(path, pos, sizeof path, static_cast<int>(secs % 60), 2);
        appendStr(path, pos, sizeof path, ".dmp");

        // Always a new file: never written through a link (symbolic or hard)
        // planted in the dump's place. Whatever stands at the name is removed
        // and the file created afresh (O_EXCL, so a link planted again in
        // between is refused, not followed).
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno == EEXIST) {
            struct stat planted;
            const bool symlink = lstat(path, &planted) == 0 && S_ISLNK(planted.st_mode);
            if (unlink(path) == 0) {
                put(STDERR_FILENO,
                    symlink ? "qxdbg the crash dump's name was a symbolic link: the link was removed\n"
                            : "qxdbg the crash dump's name was taken (a hard link or a file): it was removed\n");
                fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            }
        }
        if (fd >= 0) {
            put(fd, "signal: ");
            putNum(fd, static_cast<unsigned long>(sig), 10, 1);
            put(fd, "\npid: ");
            putNum(fd, static_cast<unsigned long>(getpid()), 10, 1);
            put(fd, "\nfault address: 0x");
            putNum(fd, reinterpret_cast<unsigned long>(info ? info->si_addr : nullptr), 16, 16);
            put(fd, "\n\nbacktrace:\n");
            void *frames[64];
            const int count = backtrace(frames, 64);
            backtrace_symbols_fd(frames, count, fd);
            put(fd, "\nmemory map:\n");
            copyFile(fd, "/proc/self/maps");
            close(fd);
        }
    }
    raise(sig);
}

} // namespace

void platformSetDumpDir(const char *dir)
{
    const size_t len = strlen(dir);
    if (len >= sizeof g_dumpDir) {
        g_dumpDir[0] = '\0';
        return;
    }
    memcpy(g_dumpDir, dir, len + 1);
}

void platformInstallCrashHandler()
{
    // Load libgcc's unwinder now; backtrace() may otherwise allocate on first use.
    void *warm[1];
    backtrace(warm, 1);

    tzset();
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    g_utcOffsetSeconds = local.tm_gmtoff;

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        sigaction(s, &sa, nullptr);
}

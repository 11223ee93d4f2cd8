// Preloaded into the ThreadSanitizer runs (scripts/sanitize.sh tsan): makes
// QMutex and QWaitCondition visible to ThreadSanitizer. Qt is not built with
// it and locks with futexes inside its own library, so without this every
// access guarded by a QMutex is reported as a race. Each call goes on to
// Qt's own function and tells ThreadSanitizer the ordering it gives.
// In processes without ThreadSanitizer (the shell, nginx, ffprobe) the weak
// hooks are absent and nothing else changes.
#include <QMutex>
#include <QWaitCondition>
#include <dlfcn.h>

extern "C" void __tsan_acquire(void *addr) __attribute__((weak));
extern "C" void __tsan_release(void *addr) __attribute__((weak));

namespace {

template <typename Fn> Fn real(const char *name)
{
    return reinterpret_cast<Fn>(dlvsym(RTLD_NEXT, name, "Qt_5"));
}

void acquired(void *lock)
{
    if (__tsan_acquire)
        __tsan_acquire(lock);
}

void releasing(void *lock)
{
    if (__tsan_release)
        __tsan_release(lock);
}

} // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static auto fn = real<void (*)(QMutex *)>("_ZN6QMutex4lockEv");
    fn(this);
    acquired(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static auto fn = real<bool (*)(QMutex *, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = fn(this, timeout);
    if (locked)
        acquired(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    static auto fn = real<void (*)(QMutex *)>("_ZN6QMutex6unlockEv");
    releasing(this);
    fn(this);
}

bool QWaitCondition::wait(QMutex *lockedMutex, QDeadlineTimer deadline)
{
    static auto fn = real<bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer)>(
        "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    releasing(lockedMutex);
    const bool woken = fn(this, lockedMutex, deadline);
    acquired(lockedMutex);
    return woken;
}

bool QWaitCondition::wait(QMutex *lockedMutex, unsigned long time)
{
    static auto fn = real<bool (*)(QWaitCondition *, QMutex *, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
    releasing(lockedMutex);
    const bool woken = fn(this, lockedMutex, time);
    acquired(lockedMutex);
    return woken;
}

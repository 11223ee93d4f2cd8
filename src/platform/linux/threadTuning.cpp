#include "platform/threadTuning.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <malloc.h>
#include <pthread.h>
#include <set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// A thread's nice value is its priority here: 19 the lowest, 0 normal.
// Going back up needs the privilege to (or a nice limit that allows it);
// without it the thread stays where it is.
class linuxThread : public threadHandle
{
public:
    explicit linuxThread(pid_t tid)
        : m_tid(tid)
    {
    }
    bool setPriority(threadPriority priority) override
    {
        return setpriority(
                   PRIO_PROCESS, static_cast<id_t>(m_tid), priority == threadPriority::lowest ? 19 : 0)
            == 0;
    }

private:
    pid_t m_tid;
};

std::set<pid_t> processThreads()
{
    std::set<pid_t> tids;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return tids;
    while (const dirent *entry = readdir(tasks)) {
        const long tid = strtol(entry->d_name, nullptr, 10);
        if (tid > 0)
            tids.insert(static_cast<pid_t>(tid));
    }
    closedir(tasks);
    return tids;
}

} // namespace

std::unique_ptr<threadHandle> currentThread()
{
    return std::make_unique<linuxThread>(static_cast<pid_t>(syscall(SYS_gettid)));
}

void nameCurrentThread(const char *name)
{
    char cut[16] = {};
    for (size_t i = 0; name && name[i] && i < sizeof cut - 1; ++i)
        cut[i] = name[i];
    pthread_setname_np(pthread_self(), cut);
}

std::vector<std::unique_ptr<threadHandle>> threadsStartedDuring(const std::function<void()> &work)
{
    const std::set<pid_t> before = processThreads();
    if (work)
        work();
    std::vector<std::unique_ptr<threadHandle>> started;
    for (pid_t tid : processThreads())
        if (!before.count(tid))
            started.push_back(std::make_unique<linuxThread>(tid));
    return started;
}

void returnFreeMemory()
{
    malloc_trim(0);
}

} // namespace platform

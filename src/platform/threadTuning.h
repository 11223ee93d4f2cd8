#pragma once

#include <functional>
#include <memory>
#include <vector>

// Names and priorities of the recording's threads. A profiler or `top -H`
// shows each stage by its name; the local copy runs at the lowest priority so
// that the live stream keeps its rate on a busy machine, and goes back to the
// normal one to finish promptly once the stream has ended.
//
// Threads are kept by handle from the moment they are known: the stage's own
// thread (currentThread) and the threads a library starts on its behalf
// (threadsStartedDuring), never looked up again by name.
//
// Thread contract: currentThread, nameCurrentThread and threadsStartedDuring
// act on the calling thread; setPriority may be called from any thread for a
// handle that lives.

namespace platform {

enum class threadPriority
{
    normal,
    lowest,
};

// One thread of this process; the backend's own handle (a task id, a Win32
// thread handle), released with the object.
class threadHandle
{
public:
    virtual ~threadHandle() = default;
    // False when the thread has ended or the system refused; the priority is
    // then as it was.
    virtual bool setPriority(threadPriority priority) = 0;
};

std::unique_ptr<threadHandle> currentThread();

// Shown by debuggers and profilers; cut to what the system keeps (15 bytes
// on Linux).
void nameCurrentThread(const char *name);

// Runs `work` on this thread and returns the threads of this process that
// started meanwhile (an encoder's helper threads, made while it opens). Call
// it while no other part of the program starts threads.
std::vector<std::unique_ptr<threadHandle>> threadsStartedDuring(const std::function<void()> &work);

// Hands the memory the allocator holds free back to the system. A recording
// frees some hundred megabytes of pictures and encoder frames in pieces of
// every size; called when it has ended, so that the next recording (perhaps
// at another size) does not grow on top of what this one left.
void returnFreeMemory();

} // namespace platform

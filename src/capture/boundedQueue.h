#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

// The hand-off between two stages: at most `capacity` items, first in first
// out. A full queue either makes the producer wait (push) or gives up its
// oldest item (pushDropOldest), as the consumer's stage decides. close() says
// no more items come: the consumer still gets what is queued, then pop()
// answers false. stop() wakes every wait at once and makes them give up, items
// or not: the recording ends.
//
// Thread contract: any number of producers and consumers; the lock is held
// only to move an item, never while one is worked on.
template <class T> class boundedQueue
{
public:
    explicit boundedQueue(size_t capacity)
        : m_capacity(capacity ? capacity : 1)
    {
    }
    boundedQueue(const boundedQueue &) = delete;
    boundedQueue &operator=(const boundedQueue &) = delete;

    // Waits for room; false (the item not queued) after stop() or close().
    bool push(T item)
    {
        std::unique_lock<std::mutex> lock(m_mx);
        m_changed.wait(lock, [this] { return m_stopped || m_closed || m_items.size() < m_capacity; });
        if (m_stopped || m_closed)
            return false;
        m_items.push_back(std::move(item));
        m_changed.notify_all();
        return true;
    }

    // Never waits: a full queue drops its oldest item first. Returns how many
    // items were dropped (0 or 1); nothing is queued after stop() or close().
    int pushDropOldest(T item)
    {
        std::lock_guard<std::mutex> lock(m_mx);
        if (m_stopped || m_closed)
            return 0;
        int dropped = 0;
        if (m_items.size() >= m_capacity) {
            m_items.pop_front();
            dropped = 1;
        }
        m_items.push_back(std::move(item));
        m_changed.notify_all();
        return dropped;
    }

    // Waits for an item; false once the queue is closed and empty, or at once
    // after stop().
    bool pop(T &item)
    {
        std::unique_lock<std::mutex> lock(m_mx);
        m_changed.wait(lock, [this] { return m_stopped || m_closed || !m_items.empty(); });
        if (m_stopped || m_items.empty())
            return false;
        item = std::move(m_items.front());
        m_items.pop_front();
        m_changed.notify_all();
        return true;
    }

    // Waits at most `timeout` for stop(); true when it came.
    template <class Duration> bool waitForStop(Duration timeout)
    {
        std::unique_lock<std::mutex> lock(m_mx);
        return m_changed.wait_for(lock, timeout, [this] { return m_stopped; });
    }

    void close()
    {
        std::lock_guard<std::mutex> lock(m_mx);
        m_closed = true;
        m_changed.notify_all();
    }

    void stop()
    {
        std::lock_guard<std::mutex> lock(m_mx);
        m_stopped = true;
        m_changed.notify_all();
    }

    size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_mx);
        return m_items.size();
    }

private:
    const size_t m_capacity;
    mutable std::mutex m_mx;
    std::condition_variable m_changed;
    std::deque<T> m_items;
    bool m_closed = false;
    bool m_stopped = false;
};

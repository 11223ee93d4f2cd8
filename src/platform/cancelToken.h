#pragma once

#include <functional>
#include <mutex>

// Lets one thread end work that another thread is blocked in: the worker
// that runs a console program hands a token to the runner, and whoever wants
// the program gone (a cancel of the worker's queue, the end of a recording)
// calls cancel(). The runner arms the token with the action that ends what it
// started (its job object, its process group) and disarms it before that
// object is gone.
//
// Thread contract: every member may be called from any thread. cancel() runs
// the armed action on the caller's thread, under the token's lock, so the
// action must be short (a kill, never a wait); disarm() returns only when the
// action is not running and will not run.

namespace platform {

class cancelToken
{
public:
    cancelToken() = default;
    cancelToken(const cancelToken &) = delete;
    cancelToken &operator=(const cancelToken &) = delete;

    // Marks the token cancelled and runs the armed action, once. Later calls
    // do nothing.
    void cancel();
    bool cancelled() const;

    // The action that ends the work. When the token is already cancelled it
    // runs at once, so a cancel that came before the work started still
    // ends it.
    void arm(std::function<void()> action);
    void disarm();

private:
    mutable std::mutex m_lock; // guards both fields and serialises the action
    bool m_cancelled = false;
    std::function<void()> m_action;
};

// Arms a token for one scope; a null token is allowed and does nothing.
class armedCancel
{
public:
    armedCancel(cancelToken *token, std::function<void()> action)
        : m_token(token)
    {
        if (m_token)
            m_token->arm(std::move(action));
    }
    ~armedCancel() { disarm(); }
    armedCancel(const armedCancel &) = delete;
    armedCancel &operator=(const armedCancel &) = delete;
    void disarm()
    {
        if (m_token)
            m_token->disarm();
        m_token = nullptr;
    }

private:
    cancelToken *m_token;
};

} // namespace platform

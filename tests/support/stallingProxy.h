#pragma once

// A TCP proxy on a free loopback port in front of another port (the test's
// nginx-rtmp), on a thread of its own. stall() makes it stop reading from the
// client while the connection stays open, as a live server whose network
// went quiet; resume() reads again; cut() ends the connection, with a FIN or
// with a reset. Small socket buffers make a stall reach the client's writes
// within a second or two.
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace capturetest {

class StallingProxy
{
public:
    // `receiveBufferBytes`: what the proxy's kernel still takes from the
    // client once the proxy stops reading (the system's minimum at most).
    explicit StallingProxy(uint16_t upstreamPort, int receiveBufferBytes = 16 * 1024)
        : m_upstreamPort(upstreamPort)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const int small = receiveBufferBytes;
        ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr = loopback(0);
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
            && ::listen(m_listen, 4) == 0) {
            socklen_t len = sizeof addr;
            ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
            m_port = ntohs(addr.sin_port);
            m_thread = std::thread([this] { loop(); });
        }
    }
    ~StallingProxy()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : { m_listen, m_client, m_server })
            if (fd >= 0)
                ::close(fd);
    }

    uint16_t port() const { return m_port; }
    void stall() { m_stalled = true; }
    void resume() { m_stalled = false; }
    // Ends the client's connection on the proxy's thread: closed in order, or
    // reset (SO_LINGER 0) as a middlebox that drops the flow would.
    void cut(bool reset) { m_cut = reset ? 2 : 1; }
    // Bytes passed from the client to the server so far.
    int64_t forwarded() const { return m_forwarded.load(); }

private:
    static sockaddr_in loopback(uint16_t port)
    {
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return addr;
    }

    // Moves what `from` has to `to`; false when either side is closed.
    bool pump(int from, int to, bool count)
    {
        char buf[8192];
        const ssize_t n = ::recv(from, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t w = ::send(to, buf + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
            if (w < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return false;
            }
            sent += w;
        }
        if (count)
            m_forwarded += n;
        return true;
    }

    void loop()
    {
        while (!m_done) {
            if (m_client < 0) {
                pollfd p { m_listen, POLLIN, 0 };
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                m_client = ::accept(m_listen, nullptr, nullptr);
                m_server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in up = loopback(m_upstreamPort);
                if (::connect(m_server, reinterpret_cast<sockaddr *>(&up), sizeof up) != 0) {
                    ::close(m_client);
                    ::close(m_server);
                    m_client = m_server = -1;
                }
                continue;
            }
            if (const int cut = m_cut.exchange(0)) {
                if (cut == 2) {
                    const linger hard { 1, 0 };
                    ::setsockopt(m_client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                } else {
                    ::shutdown(m_client, SHUT_RDWR);
                }
                ::close(m_client);
                ::close(m_server);
                m_client = m_server = -1;
                continue;
            }
            pollfd p[2]
                = { { m_client, static_cast<short>(m_stalled ? 0 : POLLIN), 0 }, { m_server, POLLIN, 0 } };
            if (::poll(p, 2, 50) <= 0)
                continue;
            bool open = true;
            if (!m_stalled && (p[0].revents & (POLLIN | POLLHUP | POLLERR)))
                open = pump(m_client, m_server, true);
            if (open && (p[1].revents & (POLLIN | POLLHUP | POLLERR)))
                open = pump(m_server, m_client, false);
            if (!open) {
                ::close(m_client);
                ::close(m_server);
                m_client = m_server = -1;
            }
        }
    }

    uint16_t m_upstreamPort;
    uint16_t m_port = 0;
    int m_listen = -1;
    int m_client = -1;
    int m_server = -1;
    std::atomic<bool> m_done { false };
    std::atomic<bool> m_stalled { false };
    std::atomic<int> m_cut { 0 }; // 1: close, 2: reset
    std::atomic<int64_t> m_forwarded { 0 };
    std::thread m_thread;
};

} // namespace capturetest

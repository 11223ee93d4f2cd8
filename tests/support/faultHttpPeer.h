#pragma once
// A misbehaving HTTP peer for the fault tests: a plain POSIX socket server on
// a free loopback port, in its own thread so that it can keep sending while
// the client's event loop runs. Each accepted connection has its request read
// and then gets the next scripted behaviour (the last one repeats).
// Stopped and joined by the destructor, also when a test fails.

#include <QByteArray>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class FaultHttpPeer
{
public:
    enum class Kind
    {
        Answer, // a complete reply with `body`
        Reset, // read the request, then reset the connection (RST)
        Close, // read the request, then close without a byte
        Stall, // wait `delayMs`, then answer with `body`
        Truncated, // announce `announcedBytes`, send `body`, close
        Endless, // a 200 with `announcedBytes` (0: no length, close-delimited) of filler, sent until
                 // the client goes away or `maxBytes` have been sent
        Status, // status `status` with `body`
        StallBody, // announce `announcedBytes` (0: no length), send `body`, then nothing more
                   // until the client goes away
        Drip, // a 200 without a length, then one byte every `delayMs` until the client goes
              // away or `maxBytes` have been sent
        Redirect, // a 302 to `body` (a URL), no body
        Unannounced, // a 200 without a length: `body`, then close, as the end of a body that the
                     // connection's end delimits (whole or cut, the client cannot tell)
    };
    struct Behaviour
    {
        Kind kind = Kind::Answer;
        QByteArray body;
        int delayMs = 0;
        qint64 announcedBytes = 0;
        qint64 maxBytes = 0;
        int status = 200;
    };

    explicit FaultHttpPeer(std::vector<Behaviour> script)
        : behaviours(std::move(script))
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
            && ::listen(listener, 16) == 0) {
            socklen_t len = sizeof addr;
            ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
            port = ntohs(addr.sin_port);
        }
        worker = std::thread([this] { serve(); });
    }

    ~FaultHttpPeer()
    {
        stopping = true;
        worker.join();
        ::close(listener);
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    int connections() const { return accepted.load(); }
    qint64 bytesSent() const { return sent.load(); }
    bool clientWentAway() const { return peerGone.load(); }

private:
    // Waits for the socket to be readable or writable, giving up when the
    // peer is stopping. False when stopping.
    bool waitFor(int fd, short events, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!stopping) {
            pollfd p { fd, events, 0 };
            if (::poll(&p, 1, 50) > 0)
                return true;
            if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= end)
                return false;
        }
        return false;
    }

    bool readRequest(int fd)
    {
        QByteArray buffer;
        char chunk[4096];
        while (!stopping) {
            if (!waitFor(fd, POLLIN, 5000))
                return false;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, static_cast<int>(n));
            const int headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                continue;
            qint64 length = 0;
            for (const QByteArray &line : buffer.left(headEnd).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (buffer.size() >= headEnd + 4 + length)
                return true;
        }
        return false;
    }

    bool sendAll(int fd, const char *data, size_t len)
    {
        while (len > 0) {
            if (!waitFor(fd, POLLOUT, 10000))
                return false;
            const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
            if (n <= 0) {
                peerGone = true;
                return false;
            }
            sent += n;
            data += n;
            len -= static_cast<size_t>(n);
        }
        return true;
    }

    // Keeps the connection open, sending nothing, until the client closes it
    // or the peer stops.
    void holdUntilGone(int fd)
    {
        char chunk[4096];
        while (!stopping) {
            if (!waitFor(fd, POLLIN, -1))
                return;
            if (::recv(fd, chunk, sizeof chunk, 0) <= 0) {
                peerGone = true;
                return;
            }
        }
    }

    // True when the client has closed its end (checked without blocking).
    bool clientClosed(int fd)
    {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 0) <= 0)
            return false;
        char c;
        return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    static QByteArray head(int status, qint64 length, bool withLength, const QByteArray &extra = QByteArray())
    {
        QByteArray h
            = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n" + extra;
        if (withLength)
            h += "Content-Length: " + QByteArray::number(length) + "\r\n";
        return h + "Connection: close\r\n\r\n";
    }

    void behave(int fd, const Behaviour &b)
    {
        switch (b.kind) {
        case Kind::Answer:
        case Kind::Status: {
            const QByteArray reply = head(b.status, b.body.size(), true) + b.body;
            sendAll(fd, reply.constData(), static_cast<size_t>(reply.size()));
            break;
        }
        case Kind::Reset: {
            linger l { 1, 0 }; // close() then sends RST instead of FIN
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            break;
        }
        case Kind::Close:
            break;
        case Kind::Stall: {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(b.delayMs);
            while (!stopping && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const QByteArray reply = head(200, b.body.size(), true) + b.body;
            sendAll(fd, reply.constData(), static_cast<size_t>(reply.size()));
            break;
        }
        case Kind::Truncated: {
            const QByteArray reply = head(200, b.announcedBytes, true) + b.body;
            sendAll(fd, reply.constData(), static_cast<size_t>(reply.size()));
            break;
        }
        case Kind::StallBody: {
            const QByteArray reply = head(200, b.announcedBytes, b.announcedBytes > 0) + b.body;
            if (sendAll(fd, reply.constData(), static_cast<size_t>(reply.size())))
                holdUntilGone(fd);
            break;
        }
        case Kind::Drip: {
            const QByteArray h = head(200, 0, false);
            if (!sendAll(fd, h.constData(), static_cast<size_t>(h.size())))
                break;
            for (qint64 total = 0; !stopping && total < b.maxBytes; ++total) {
                const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(b.delayMs);
                while (!stopping && std::chrono::steady_clock::now() < next && !clientClosed(fd))
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (clientClosed(fd)) {
                    peerGone = true;
                    break;
                }
                if (!sendAll(fd, "1", 1))
                    break;
            }
            break;
        }
        case Kind::Unannounced: {
            const QByteArray reply = head(200, 0, false) + b.body;
            sendAll(fd, reply.constData(), static_cast<size_t>(reply.size()));
            break;
        }
        case Kind::Redirect: {
            const QByteArray reply = head(302, 0, true, "Location: " + b.body + "\r\n");
            sendAll(fd, reply.constData(), static_cast<size_t>(reply.size()));
            break;
        }
        case Kind::Endless: {
            const QByteArray h = head(200, b.announcedBytes, b.announcedBytes > 0);
            if (!sendAll(fd, h.constData(), static_cast<size_t>(h.size())))
                break;
            // Looks like the start of an envelope that never ends.
            QByteArray filler = "{\"code\":0,\"data\":\"";
            filler += QByteArray(64 * 1024 - filler.size(), 'x');
            qint64 total = 0;
            while (!stopping && total < b.maxBytes) {
                if (!sendAll(fd, filler.constData(), static_cast<size_t>(filler.size())))
                    break;
                total += filler.size();
                filler.fill('x');
            }
            break;
        }
        }
    }

    void serve()
    {
        size_t next = 0;
        while (!stopping) {
            if (!waitFor(listener, POLLIN, -1))
                break;
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++accepted;
            Behaviour b;
            {
                std::lock_guard<std::mutex> guard(lock);
                b = behaviours.empty() ? Behaviour() : behaviours[std::min(next, behaviours.size() - 1)];
                ++next;
            }
            if (readRequest(fd))
                behave(fd, b);
            ::close(fd);
        }
    }

    std::mutex lock;
    std::vector<Behaviour> behaviours;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> accepted { 0 };
    std::atomic<qint64> sent { 0 };
    std::atomic<bool> peerGone { false };
    std::thread worker;
};

// Memory and descriptor figures of this process, from /proc.
namespace faultProc {

// Resident set size now, in kilobytes.
inline long rssKb()
{
    FILE *f = fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

inline int openFds()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n - 3; // ".", ".." and the folder's own descriptor
}

} // namespace faultProc

/*
 * Finds the socket that some work opened by comparing the process's open descriptors before and
 * after it, and asks the kernel how much data sent on a socket is still unacknowledged. Both
 * answers are -1 when they cannot be given. Nothing is kept between calls, and no descriptor that
 * is looked at is closed here, so ownership stays with whoever opened it.
 */
#include "platform/socketProgress.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::set<int> openDescriptors()
{
    std::set<int> fds;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return fds;
    // Reading the folder takes a descriptor of its own, gone after closedir; it must not count as
    // open.
    const int own = dirfd(dir);
    while (const dirent *entry = readdir(dir)) {
        char *end = nullptr;
        const long fd = strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd != own)
            fds.insert(static_cast<int>(fd));
    }
    closedir(dir);
    return fds;
}

// The peer's port in host byte order, or -1 for files, pipes and sockets with no connected peer,
// such as listening ones.
int peerPort(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return -1;
    sockaddr_storage peer {};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0)
        return -1;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port);
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_port);
    return -1;
}

} // namespace

int socketConnectedDuring(const std::function<void()> &work, int port)
{
    const std::set<int> before = openDescriptors();
    if (work)
        work();
    int found = -1;
    for (int fd : openDescriptors()) {
        if (before.count(fd) || peerPort(fd) != port)
            continue;
        if (found >= 0)
            return -1; // two: which one is the connection is not known
        found = fd;
    }
    return found;
}

int64_t unacknowledgedBytes(int socket)
{
    // For TCP, SIOCOUTQ counts the send queue up to the last byte the peer
    // acknowledged.
    int queued = 0;
    if (socket < 0 || ioctl(socket, SIOCOUTQ, &queued) != 0)
        return -1;
    return queued;
}

} // namespace platform

#pragma once

#include <cstdint>
#include <functional>

// What the peer of a TCP connection has taken: the bytes written into the
// socket that it has not acknowledged yet. A write into the socket only says
// the local buffer had room; a live server that no longer takes data at all
// shows here at once, whatever the bit rate.
//
// Thread contract: any thread. The socket belongs to whoever opened it (the
// muxer's connection); the caller stops asking before it is closed.

namespace platform {

// Runs `work` and returns the one socket of this process that it left
// connected to TCP port `peerPort`; -1 when there is not exactly one, or
// the system does not say.
int socketConnectedDuring(const std::function<void()> &work, int peerPort);

// Bytes written to `socket` and not yet acknowledged by its peer (sent or
// still queued); -1 when the system does not say.
int64_t unacknowledgedBytes(int socket);

} // namespace platform

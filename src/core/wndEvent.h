#pragma once

// The window events broadcast by wndMgr. The numbers are fixed: senders and
// handlers in different subsystems rely on them. Events that come from a
// worker thread carry their own type at index 0 of the list and their data
// from index 1; all other events carry their data from index 0.
enum WND_EVENT_TYPE : int
{
    WND_EVENT_TYPE_SHOW_LOGIN = 1,
    WND_EVENT_TYPE_HIDE_LOGIN = 2,
    WND_EVENT_TYPE_QRCODE_EXPIRED = 3,
    WND_EVENT_TYPE_QRCODE_TOKEN = 4,           // [0] token
    WND_EVENT_TYPE_SHOW_MAIN = 5,
    WND_EVENT_TYPE_HIDE_MAIN = 6,
    WND_EVENT_TYPE_USER_INFO = 7,
    WND_EVENT_TYPE_SHOW_COMMIT = 8,            // [0] video name
    WND_EVENT_TYPE_HIDE_COMMIT = 9,
    WND_EVENT_TYPE_SHOW_TIMING = 10,
    WND_EVENT_TYPE_ENABLE_STOP = 11,
    WND_EVENT_TYPE_RECORD_STOP = 12,
    WND_EVENT_TYPE_RECORD_START = 13,          // [0] video name
    WND_EVENT_TYPE_PUSH_CREATE_FAILED = 14,    // [0] 14
    WND_EVENT_TYPE_CAPTURE_INTERRUPTED = 15,   // [0] 15
    WND_EVENT_TYPE_ENCODE_FAILED = 16,         // [0] 16
    WND_EVENT_TYPE_FILE_LIST = 17,
    WND_EVENT_TYPE_SHOW_NET_INFO = 19,
    WND_EVENT_TYPE_SHOW_CHECK = 20,
    WND_EVENT_TYPE_HIDE_CHECK = 21,
    WND_EVENT_TYPE_SHOW_CMD = 22,              // [0] command output, UTF-8
    WND_EVENT_TYPE_GET_INFO_PING = 24,         // [0] 24, [1] output
    WND_EVENT_TYPE_GET_INFO_TRACERT = 25,      // [0] 25, [1] output
    WND_EVENT_TYPE_CHECK_GET_INFO_TRACERT = 26,  // [0] 26, [1] output
    WND_EVENT_TYPE_CHECK_GET_INFO_IPCONFIG = 27, // [0] 27, [1] output
    WND_EVENT_TYPE_CHECK_GET_INFO_PING = 28,   // [0] 28, [1] output
    WND_EVENT_TYPE_GET_INFO_IP = 30,           // [0] 30, [1] address
    WND_EVENT_TYPE_GET_INFO_DNS = 31,          // [0] 31, [1] address
    WND_EVENT_TYPE_GET_INFO_MAC = 32,          // [0] 32, [1] MAC
    WND_EVENT_TYPE_SHOW_DOWNLOAD = 33,         // [0] file name
    WND_EVENT_TYPE_HIDE_DOWNLOAD = 34,
    WND_EVENT_TYPE_DOWNLOAD_PROGRESS = 35,     // [0] percent
    WND_EVENT_TYPE_SHOW_FILE_LIST = 36,
    // [0] 37, [1] title, [2] text: the desktop cannot be duplicated now (too many clients)
    WND_EVENT_TYPE_CAPTURE_BUSY = 37,
    // [0] 38, [1] live upload 0 healthy, 1 stalled, 2 broken, 3 connecting (nothing taken yet);
    // [2] local copy 1 failed, 0 well;
    // [3] bytes a second the server took over the last second (-1 unknown); [4] capture time
    // (ms from the start) of the last packet the server accepted (-1 none). Sent on a change
    // and about once a second while pushing.
    WND_EVENT_TYPE_PUSH_HEALTH = 38,
    // [0] 39, [1] video name; [2] final upload 0 healthy, 1 stalled, 2 broken (packets left
    // unsent or dropped); [3] capture ms up to which the server has the recording (-1 it has
    // all of it); [4] local copy 1 failed, 0 well; [5] manifest 1 written, 0 not; [6] its
    // path, UTF-8 (empty if none). Sent once the push's output is closed and its manifest written.
    WND_EVENT_TYPE_PUSH_ENDED = 39,
    // [0] 40, [1] output of ipconfig/all run for the recording window's button
    WND_EVENT_TYPE_GET_INFO_IPCONFIG = 40,
    // [0] manifest path, UTF-8; [1] 1 its time stamp is stored, 0 it is pending; [2] the
    // authority's time, or why it is pending. Sent when a request for a time stamp ends.
    WND_EVENT_TYPE_TIMESTAMP = 41,
};

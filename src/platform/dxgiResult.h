#pragma once

#include <cstdint>
#include <string>

// How the desktop duplication classifies the result codes of Direct3D and
// DXGI. Plain numbers, so that the rule is compiled and tested on every
// system; the Windows backend feeds it the codes it gets, nothing else
// imitates them.

namespace platform {
namespace dxgi {

// The codes the classification knows, with their Windows values.
constexpr int32_t ok = 0;
constexpr int32_t waitAbandoned = 0x00000080;
constexpr int32_t notImplemented = static_cast<int32_t>(0x80004001u); // E_NOTIMPL
constexpr int32_t noInterface = static_cast<int32_t>(0x80004002u); // E_NOINTERFACE
constexpr int32_t fail = static_cast<int32_t>(0x80004005u); // E_FAIL
constexpr int32_t accessDenied = static_cast<int32_t>(0x80070005u); // E_ACCESSDENIED
constexpr int32_t outOfMemory = static_cast<int32_t>(0x8007000Eu); // E_OUTOFMEMORY
constexpr int32_t invalidCall = static_cast<int32_t>(0x887A0001u);
constexpr int32_t notFound = static_cast<int32_t>(0x887A0002u);
constexpr int32_t unsupported = static_cast<int32_t>(0x887A0004u);
constexpr int32_t deviceRemoved = static_cast<int32_t>(0x887A0005u);
constexpr int32_t deviceReset = static_cast<int32_t>(0x887A0007u);
constexpr int32_t notCurrentlyAvailable = static_cast<int32_t>(0x887A0022u);
constexpr int32_t accessLost = static_cast<int32_t>(0x887A0026u);
constexpr int32_t waitTimeout = static_cast<int32_t>(0x887A0027u);
constexpr int32_t sessionDisconnected = static_cast<int32_t>(0x887A0028u);

// The failures each step anticipates.
enum class expectedList
{
    none,
    systemTransitions, // device removed, access lost, wait abandoned
    createDuplication, // device removed, access denied, unsupported, session disconnected
    frameInfo, // device removed, access lost
    enumOutputs, // not found
};

bool isExpected(int32_t hr, expectedList list);

// The code a failure is judged by: the device's removed reason, when a device
// was asked and it has one, replaces the call's own code (removed, reset and
// out of memory all count as removed).
int32_t judgedResult(int32_t hr, bool deviceAsked, int32_t removedReason);

// 1: expected (a transition such as losing the desktop; nothing logged),
// 2: unexpected (logLine says what failed).
struct failureVerdict
{
    int code = 2;
    std::string logLine; // empty for an expected failure
};

// "<message> with 0x<HR>." for a negative code (upper-case hex, no leading
// zeros), the message alone otherwise.
failureVerdict classifyFailure(
    const char *message, int32_t hr, bool deviceAsked, int32_t removedReason, expectedList list);

// classifyFailure, with the line written to the platform log.
int reportFailure(
    const char *message, int32_t hr, bool deviceAsked, int32_t removedReason, expectedList list);

} // namespace dxgi
} // namespace platform

/*
 * Decides whether a failed call deserves a log line. The device's removed reason may first replace
 * the call's own code; the outcome is then looked up among the codes expected at that step. An
 * expected code gives verdict 1 and no text, any other gives a line that reportFailure() logs.
 */
#include "platform/dxgiResult.h"

#include "platform/platformLog.h"

#include <cstdio>
#include <initializer_list>

namespace platform {
namespace dxgi {

namespace {

bool member(int32_t hr, std::initializer_list<int32_t> codes)
{
    for (int32_t code : codes) {
        if (code == hr)
            return true;
    }
    return false;
}

} // namespace

bool isExpected(int32_t hr, expectedList list)
{
    switch (list) {
    case expectedList::none:
        return false;
    case expectedList::systemTransitions:
        return member(hr, { deviceRemoved, accessLost, waitAbandoned });
    case expectedList::createDuplication:
        return member(hr, { deviceRemoved, accessDenied, unsupported, sessionDisconnected });
    case expectedList::frameInfo:
        return member(hr, { deviceRemoved, accessLost });
    case expectedList::enumOutputs:
        return member(hr, { notFound });
    }
    return false;
}

int32_t judgedResult(int32_t hr, bool deviceAsked, int32_t removedReason)
{
    if (!deviceAsked || removedReason == ok)
        return hr;
    // Three reasons fold into one code, so callers and lists test only deviceRemoved: a call that
    // fails with accessLost while the reason is deviceReset is judged deviceRemoved.
    if (member(removedReason, { deviceRemoved, deviceReset, outOfMemory }))
        return deviceRemoved;
    return removedReason;
}

failureVerdict classifyFailure(
    const char *message, int32_t hr, bool deviceAsked, int32_t removedReason, expectedList list)
{
    failureVerdict verdict;
    const int32_t judged = judgedResult(hr, deviceAsked, removedReason);
    if (isExpected(judged, list)) {
        verdict.code = 1;
        return verdict;
    }
    verdict.logLine = message ? message : "";
    // Failing HRESULTs are negative; the unsigned cast prints their bit pattern, so -1 would read
    // 0xFFFFFFFF. Other codes leave the message without a number.
    if (judged < 0) {
        char code[24];
        snprintf(code, sizeof code, " with 0x%X.", static_cast<unsigned>(judged));
        verdict.logLine += code;
    }
    return verdict;
}

int reportFailure(const char *message, int32_t hr, bool deviceAsked, int32_t removedReason, expectedList list)
{
    const failureVerdict verdict = classifyFailure(message, hr, deviceAsked, removedReason, list);
    if (!verdict.logLine.empty())
        platformLog("%s", verdict.logLine.c_str());
    return verdict.code;
}

} // namespace dxgi
} // namespace platform

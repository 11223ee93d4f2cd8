#pragma once

#include <memory>
#include <mutex>
#include <string>

struct TS_resp_ctx;

// A time-stamping authority as RFC 3161 describes it: takes the DER of a
// TimeStampReq and answers the DER of a TimeStampResp signed with its own
// certificate (which must carry the critical timeStamping extended key
// usage), adding the chain when the request asks for certificates. Plain
// OpenSSL, so that tests can run one without the HTTP servers.
//
// Thread contract: respond() may be called from any thread; one mutex guards
// the OpenSSL context, which keeps the request it works on.
class TimeStampAuthority
{
public:
    // Loads the PEM certificate, its key and the chain (the CA's certificates,
    // may be empty). Check valid() afterwards; error() says what failed.
    TimeStampAuthority(const std::string &certFile, const std::string &keyFile, const std::string &chainFile);
    ~TimeStampAuthority();
    TimeStampAuthority(const TimeStampAuthority &) = delete;
    TimeStampAuthority &operator=(const TimeStampAuthority &) = delete;

    bool valid() const { return m_ctx != nullptr; }
    const std::string &error() const { return m_error; }

    // The reply to one request. A request that cannot be read or asks for an
    // unsupported digest gets a reply with a rejection status, as the RFC
    // wants; empty only when OpenSSL could not make any reply.
    std::string respond(const std::string &requestDer);

private:
    struct ctxFree
    {
        void operator()(TS_resp_ctx *ctx) const;
    };
    std::unique_ptr<TS_resp_ctx, ctxFree> m_ctx;
    std::string m_error;
    std::mutex m_lock;
    long m_serial = 0; // guarded by m_lock
};

/*
 * Signs time-stamp replies with OpenSSL's TS functions. The constructor loads the certificate, key
 * and optional chain into one response context, and respond() then runs each request through it.
 * The context and the serial counter are shared by all calls and used under the lock. If loading
 * fails, no context is kept and respond() returns an empty string.
 */
#include "timeStampAuthority.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

namespace {

// These deleters let unique_ptr release the OpenSSL objects on every path, including the
// constructor's early returns.
struct bioFree
{
    void operator()(BIO *b) const { BIO_free(b); }
};
struct x509Free
{
    void operator()(X509 *c) const { X509_free(c); }
};
struct keyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct objFree
{
    void operator()(ASN1_OBJECT *o) const { ASN1_OBJECT_free(o); }
};
struct respFree
{
    void operator()(TS_RESP *r) const { TS_RESP_free(r); }
};
struct chainFree
{
    // Frees the certificates along with the stack, which owns those pushed into it.
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};

using bioPtr = std::unique_ptr<BIO, bioFree>;

// The policy under which the stand-in stamps: an arc of the example tree,
// since it is nobody's real policy.
const char kPolicyOid[] = "1.3.6.1.4.1.55555.1.1";

std::string opensslError(const std::string &what)
{
    // Takes the oldest queued error, usually the one nearest the cause, and then empties the queue
    // so that the rest cannot turn up in a later message.
    const unsigned long code = ERR_get_error();
    char text[256] = "";
    if (code)
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return what + (code ? std::string(": ") + text : std::string());
}

// OpenSSL calls this while it creates a response, so the counter changes under respond()'s lock.
// It is raised before use, which makes the first serial 1. The caller takes ownership of the
// returned integer; null reports failure.
ASN1_INTEGER *nextSerial(TS_RESP_CTX *, void *data)
{
    long *serial = static_cast<long *>(data);
    ASN1_INTEGER *out = ASN1_INTEGER_new();
    if (out && !ASN1_INTEGER_set(out, ++*serial)) {
        ASN1_INTEGER_free(out);
        return nullptr;
    }
    return out;
}

} // namespace

void TimeStampAuthority::ctxFree::operator()(TS_resp_ctx *ctx) const
{
    TS_RESP_CTX_free(ctx);
}

TimeStampAuthority::TimeStampAuthority(
    const std::string &certFile, const std::string &keyFile, const std::string &chainFile)
{
    bioPtr certBio(BIO_new_file(certFile.c_str(), "r"));
    std::unique_ptr<X509, x509Free> cert(
        certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr);
    bioPtr keyBio(BIO_new_file(keyFile.c_str(), "r"));
    std::unique_ptr<EVP_PKEY, keyFree> key(
        keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr);
    // A file that could not be opened gives a null object above, so this one test covers both
    // opening and parsing.
    if (!cert || !key) {
        m_error = opensslError("cannot read the authority's certificate " + certFile + " or key " + keyFile);
        return;
    }
    std::unique_ptr<STACK_OF(X509), chainFree> chain(sk_X509_new_null());
    if (!chainFile.empty()) {
        bioPtr chainBio(BIO_new_file(chainFile.c_str(), "r"));
        if (!chainBio) {
            m_error = opensslError("cannot read the chain " + chainFile);
            return;
        }
        while (X509 *c = PEM_read_bio_X509(chainBio.get(), nullptr, nullptr, nullptr))
            sk_X509_push(chain.get(), c);
        ERR_clear_error(); // the end of the file
    }
    // The 1 accepts only the dotted numeric form, not a registered name.
    std::unique_ptr<ASN1_OBJECT, objFree> policy(OBJ_txt2obj(kPolicyOid, 1));
    std::unique_ptr<TS_RESP_CTX, ctxFree> ctx(TS_RESP_CTX_new());
    // set_signer_cert refuses a certificate without the critical
    // timeStamping usage: a client would refuse its tokens anyway.
    if (!ctx || !policy || !TS_RESP_CTX_set_signer_cert(ctx.get(), cert.get())
        || !TS_RESP_CTX_set_signer_key(ctx.get(), key.get())
        || !TS_RESP_CTX_set_signer_digest(ctx.get(), EVP_sha256())
        || !TS_RESP_CTX_set_certs(ctx.get(), chain.get())
        || !TS_RESP_CTX_set_def_policy(ctx.get(), policy.get())
        || !TS_RESP_CTX_add_md(ctx.get(), EVP_sha256()) || !TS_RESP_CTX_add_md(ctx.get(), EVP_sha384())
        || !TS_RESP_CTX_add_md(ctx.get(), EVP_sha512()) || !TS_RESP_CTX_set_accuracy(ctx.get(), 1, 0, 0)) {
        m_error = opensslError("the certificate cannot sign time stamps (it needs the critical "
                               "timeStamping extended key usage)");
        return;
    }
    // The context keeps this pointer to m_serial, so the object has to stay at its address; the
    // deleted copy operations in the header also rule out moving.
    TS_RESP_CTX_set_serial_cb(ctx.get(), nextSerial, &m_serial);
    // Stored only after every step has succeeded, so a non-null m_ctx means a fully configured
    // context.
    m_ctx = std::move(ctx);
}

TimeStampAuthority::~TimeStampAuthority() = default;

std::string TimeStampAuthority::respond(const std::string &requestDer)
{
    if (!m_ctx)
        return std::string();
    // The BIO reads the caller's bytes in place, without copying them; requestDer outlives it.
    bioPtr in(BIO_new_mem_buf(requestDer.data(), static_cast<int>(requestDer.size())));
    std::unique_ptr<TS_RESP, respFree> resp;
    {
        // Only the creation needs the lock. The finished response belongs to this call and is
        // encoded outside it.
        std::lock_guard<std::mutex> guard(m_lock);
        resp.reset(in ? TS_RESP_create_response(m_ctx.get(), in.get()) : nullptr);
    }
    // Starting from null makes i2d_TS_RESP allocate the buffer, which must be released with
    // OPENSSL_free once copied.
    unsigned char *der = nullptr;
    const int length = resp ? i2d_TS_RESP(resp.get(), &der) : -1;
    // The error queue belongs to the thread, so leftovers from a refused request would otherwise
    // surface in later OpenSSL calls on it.
    ERR_clear_error();
    if (length <= 0)
        return std::string();
    std::string out(reinterpret_cast<const char *>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return out;
}

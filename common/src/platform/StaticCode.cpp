/*
 * Checks with OpenSSL that a bundle's manifest is signed by a trusted code-signing identity.
 * StaticCodeCreateWithPath turns a CodeUrl into a StaticCode when the bundle has a signature
 * folder; StaticCodeCheckValidity then reads manifest and signature, verifies one against the
 * other and judges the signers' chains. The path of the trust anchors is shared state behind a
 * mutex and is read afresh for each check. The files the manifest lists are not compared with it
 * here.
 */
#include "platform/StaticCode.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <mutex>

#ifndef TESSEL_TRUST_ANCHORS
#define TESSEL_TRUST_ANCHORS ""
#endif

namespace platform {

namespace {

std::mutex s_anchorsMutex;
std::string s_anchors = TESSEL_TRUST_ANCHORS;

bool ReadWholeFile(const std::string& path, std::string& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::unique_ptr<CodeError> MakeError(const std::string& description, const std::string& reason)
{
    std::unique_ptr<CodeError> error(new CodeError());
    error->description = description;
    error->failureReason = reason;
    return error;
}

// Takes the newest entry of the thread's OpenSSL error queue and drops the rest, so one failure's
// text cannot turn up in a later report.
std::string OpenSslText()
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (!code)
        return std::string();
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

struct Deleters
{
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
    void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
    // Frees the certificates along with the stack, which suits CMS_get1_certs because it hands out
    // references of its own.
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleters>;

// Null when the file cannot be loaded, so the caller reports unreadable anchors instead of judging
// signers against an empty store, which would look like distrust.
Owned<X509_STORE> LoadAnchors(const std::string& path)
{
    Owned<X509_STORE> store(X509_STORE_new());
    if (!store || path.empty() || X509_STORE_load_file(store.get(), path.c_str()) != 1)
        return Owned<X509_STORE>();
    return store;
}

} // namespace

std::unique_ptr<CodeUrl> CodeUrl::CreateWithBytes(const char* bytes, size_t length)
{
    if (!bytes || length == 0)
        return std::unique_ptr<CodeUrl>();
    std::string path(bytes, length);
    // System calls stop at a NUL, so such a path would reach a different file from the one its
    // full bytes name.
    if (path.find('\0') != std::string::npos)
        return std::unique_ptr<CodeUrl>();
    return std::unique_ptr<CodeUrl>(new CodeUrl(path));
}

void SetCodeSigningAnchors(const std::string& path)
{
    std::lock_guard<std::mutex> lock(s_anchorsMutex);
    s_anchors = path;
}

std::string GetCodeSigningAnchors()
{
    std::lock_guard<std::mutex> lock(s_anchorsMutex);
    return s_anchors;
}

int StaticCodeCreateWithPath(const CodeUrl& url, int, std::unique_ptr<StaticCode>& code)
{
    code.reset();
    std::string root = url.Path();
    // "/Apps/X.app//" becomes "/Apps/X.app"; the size test leaves "/" itself alone.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0)
        return kCodeNotFound;
    // lstat does not follow links, so a symbolic link in place of the signature folder counts as
    // unsigned, while the bundle path itself may be a link.
    struct stat sig {};
    if (!S_ISDIR(st.st_mode) || ::lstat((root + "/Contents/_CodeSignature").c_str(), &sig) != 0 ||
        !S_ISDIR(sig.st_mode))
        return kCodeUnsigned;
    code.reset(new StaticCode(root));
    return kCodeOk;
}

int StaticCodeCheckValidity(const StaticCode& code, int, std::unique_ptr<CodeError>& error)
{
    error.reset();
    const std::string folder = code.Root() + "/Contents/_CodeSignature/";
    std::string manifest, signature;
    struct stat st {};
    // A missing file gives kCodeUnsigned with error still null, so callers cannot expect an error
    // object with every failing status.
    if (::stat((folder + "CodeResources.p7s").c_str(), &st) != 0 ||
        ::stat((folder + "CodeResources").c_str(), &st) != 0)
        return kCodeUnsigned;
    if (!ReadWholeFile(folder + "CodeResources", manifest) ||
        !ReadWholeFile(folder + "CodeResources.p7s", signature))
    {
        error = MakeError("The code signature cannot be read.", "reading " + folder + " failed");
        return kCodeInternalError;
    }

    ERR_clear_error();
    // d2i_CMS_ContentInfo advances the pointer it is given, hence a separate variable.
    const unsigned char* der = reinterpret_cast<const unsigned char*>(signature.data());
    Owned<CMS_ContentInfo> cms(d2i_CMS_ContentInfo(nullptr, &der, static_cast<long>(signature.size())));
    if (!cms)
    {
        error = MakeError("The code signature is not a valid signature.", OpenSslText());
        return kCodeSignatureInvalid;
    }
    const std::string anchorsPath = GetCodeSigningAnchors();
    Owned<X509_STORE> store = LoadAnchors(anchorsPath);
    if (!store)
    {
        error = MakeError("The trust anchors cannot be read.",
                          "no certificates in '" + anchorsPath + "'");
        return kCodeInternalError;
    }

    // The signature over the manifest first, then each signer's chain on its own, so
    // an expired identity is told apart from an untrusted one.
    Owned<BIO> content(BIO_new_mem_buf(manifest.data(), static_cast<int>(manifest.size())));
    // CMS_BINARY keeps the manifest's line ends as they are; converting them would change the
    // digest.
    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr,
                   CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1)
    {
        error = MakeError("The code signature does not match the signed resources.", OpenSslText());
        return kCodeSignatureFailed;
    }
    Owned<STACK_OF(X509)> certificates(CMS_get1_certs(cms.get()));
    // The signers are known only once CMS_verify has matched them to certificates. The stack is
    // the caller's but its certificates belong to cms, so it is released with sk_X509_free;
    // holding it in an Owned would free the certificates twice.
    STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
    if (!signers || sk_X509_num(signers) == 0)
    {
        sk_X509_free(signers);
        error = MakeError("The code signature names no signer.", OpenSslText());
        return kCodeSignatureNotVerifiable;
    }
    int status = kCodeOk;
    // The first signer that fails ends the loop, so kCodeOk needs every signer to pass.
    for (int i = 0; i < sk_X509_num(signers) && status == kCodeOk; ++i)
    {
        X509* signer = sk_X509_value(signers, i);
        Owned<X509_STORE_CTX> context(X509_STORE_CTX_new());
        if (!context || X509_STORE_CTX_init(context.get(), store.get(), signer, certificates.get()) != 1)
        {
            error = MakeError("The signing identity cannot be checked.", OpenSslText());
            status = kCodeInternalError;
            break;
        }
        if (X509_verify_cert(context.get()) != 1)
        {
            const int reason = X509_STORE_CTX_get_error(context.get());
            const std::string text = X509_verify_cert_error_string(reason);
            // The reason can come from any certificate in the chain, not just the signer's own.
            if (reason == X509_V_ERR_CERT_HAS_EXPIRED || reason == X509_V_ERR_CERT_NOT_YET_VALID)
            {
                error = MakeError("The signing identity is not valid at this time.", text);
                status = kCodeCertificateExpired;
            }
            else
            {
                error = MakeError("The signing identity is not trusted.", text);
                status = kCodeSignatureNotVerifiable;
            }
            break;
        }
        // X509_get_extended_key_usage returns all bits set for a certificate without that
        // extension, so the flag must be tested too, or such a certificate would pass as a code
        // signer.
        if (!(X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) ||
            !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN))
        {
            error = MakeError("The signing identity is not meant for code signing.",
                              "no code-signing extended key usage");
            status = kCodeSignatureNotVerifiable;
        }
    }
    sk_X509_free(signers);
    ERR_clear_error();
    return status;
}

} // namespace platform

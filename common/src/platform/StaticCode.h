#pragma once

#include <memory>
#include <string>

// Static code signatures of bundles. A bundle is signed when it holds
// Contents/_CodeSignature/CodeResources (a manifest of every other file: type, mode,
// SHA-256 and relative path) and CodeResources.p7s, a detached DER CMS signature over
// the manifest, whose signer must chain to the trust anchors with code signing as its
// extended key usage.
namespace platform {

// Status values, as the platform's code-signing service reports them.
enum CodeStatus
{
    kCodeOk = 0,
    kCodeUnsigned = -67062,
    kCodeSignatureFailed = -67061,
    kCodeSignatureNotVerifiable = -67060,
    kCodeSignatureInvalid = -67045,
    kCodeNotFound = -67068,
    kCodeInternalError = -67048,
    kCodeCertificateExpired = -2147409654
};

// Validity flag: the signature structure and the chain only; files are not re-hashed.
const int kCodeBasicValidateOnly = 6;

// A code location: the path's bytes, kept as they are.
class CodeUrl
{
public:
    // Null for no bytes or bytes with a NUL in them.
    static std::unique_ptr<CodeUrl> CreateWithBytes(const char* bytes, size_t length);
    const std::string& Path() const { return m_path; }

private:
    explicit CodeUrl(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
};

class StaticCode
{
public:
    explicit StaticCode(std::string root) : m_root(std::move(root)) {}
    const std::string& Root() const { return m_root; }

private:
    std::string m_root;
};

// Why a check failed, in the system's words.
struct CodeError
{
    std::string description;
    std::string failureReason;
};

int StaticCodeCreateWithPath(const CodeUrl& url, int flags, std::unique_ptr<StaticCode>& code);
int StaticCodeCheckValidity(const StaticCode& code, int flags, std::unique_ptr<CodeError>& error);

// The trust-anchor file (PEM certificates); fixed at build time, replaceable by tests.
void SetCodeSigningAnchors(const std::string& path);
std::string GetCodeSigningAnchors();

} // namespace platform

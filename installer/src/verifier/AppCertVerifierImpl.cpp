/*
 * Checks a code signature in two stages, first creating a code object for the path and then
 * validating it, and maps the platform's status codes to CertVerifyResult. Failures that need
 * explaining leave a text in m_lastError.
 */
#include "verifier/AppCertVerifierImpl.h"

#include "platform/StaticCode.h"

#include <wx/filename.h>

CertVerifyResult AppCertVerifierImpl::Verify(const wxString& path)
{
    // wxFileName sees no name after a trailing slash, so "/Apps/X.app/" is cut to give "X.app"; a
    // lone "/" is kept. The name serves the messages only, and the check gets the path as passed.
    wxString trimmed = path;
    while (trimmed.length() > 1 && trimmed.EndsWith("/"))
        trimmed.RemoveLast();
    const wxString name = wxFileName(trimmed).GetFullName();

    const wxScopedCharBuffer bytes = path.utf8_str();
    std::unique_ptr<platform::CodeUrl> url =
        platform::CodeUrl::CreateWithBytes(bytes.data(), bytes.length());
    if (!url)
    {
        SetLastError(wxString::Format("Invalid aplication path '%s'", name), nullptr);
        return CERT_ERROR;
    }

    std::unique_ptr<platform::StaticCode> code;
    const int created = platform::StaticCodeCreateWithPath(*url, 0, code);
    // Being unsigned is an answer rather than a malfunction, so it has its own result and no error
    // text. The validity check below can give the same answer.
    if (created == platform::kCodeUnsigned)
    {
        m_lastError.clear();
        return CERT_NOT_SIGNED;
    }
    if (created != platform::kCodeOk)
    {
        SetLastError(wxString::Format(
                         "Cannot create static security object for application '%s'. Error '%d'.",
                         name, created),
                     nullptr);
        return CERT_ERROR;
    }
    // A success code without an object still leaves nothing to validate.
    if (!code)
    {
        m_lastError.clear();
        return CERT_ERROR;
    }

    std::unique_ptr<platform::CodeError> error;
    const int checked =
        platform::StaticCodeCheckValidity(*code, platform::kCodeBasicValidateOnly, error);
    switch (checked)
    {
    case platform::kCodeOk:
        return CERT_OK;
    case platform::kCodeUnsigned:
        return CERT_NOT_SIGNED;
    // A signature is present but did not hold, which is kept apart from a check that could not be
    // completed.
    case platform::kCodeSignatureFailed:
    case platform::kCodeSignatureNotVerifiable:
    case platform::kCodeSignatureInvalid:
        return CERT_NOT_TRUSTED;
    default:
        SetLastError(wxString::Format("Cannot verify certificate for application '%s'", name),
                     error.get());
        return CERT_ERROR;
    }
}

// Replaces the previous text, then appends the platform's description and failure reason, each
// after a space and only if not empty. A null error leaves the text alone.
void AppCertVerifierImpl::SetLastError(const wxString& text, const platform::CodeError* error)
{
    m_lastError.clear();
    if (!text.empty())
        m_lastError = text;
    if (!error)
        return;
    if (!error->description.empty())
        m_lastError += " " + wxString::FromUTF8(error->description);
    if (!error->failureReason.empty())
        m_lastError += " " + wxString::FromUTF8(error->failureReason);
}

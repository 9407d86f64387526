#pragma once

#include <wx/string.h>

enum CertVerifyResult
{
    CERT_OK = 0,
    CERT_NOT_SIGNED = 1,
    CERT_NOT_TRUSTED = 2,
    CERT_EXPIRED = 3,
    CERT_ERROR = 4
};

// Stand-in for the code-signature verifier: reports every bundle as signed. The
// code-signature work replaces it.
class AppCertVerifier
{
public:
    CertVerifyResult Verify(const wxString&) { return CERT_OK; }
    wxString GetLastError() const { return wxString(); }
};

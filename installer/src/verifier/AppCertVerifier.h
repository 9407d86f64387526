#pragma once

#include <wx/scopedptr.h>
#include <wx/string.h>

class AppCertVerifierImpl;

enum CertVerifyResult
{
    CERT_OK = 0,
    CERT_NOT_SIGNED = 1,
    CERT_NOT_TRUSTED = 2,
    CERT_EXPIRED = 3, // not produced: an expired identity is reported as CERT_ERROR
    CERT_ERROR = 4
};

// Checks the code signature of a bundle; no dialog, no log of its own.
class AppCertVerifier
{
public:
    AppCertVerifier();
    ~AppCertVerifier();

    AppCertVerifier(const AppCertVerifier&) = delete;
    AppCertVerifier& operator=(const AppCertVerifier&) = delete;

    CertVerifyResult Verify(const wxString& path);
    wxString GetLastError() const;

private:
    wxScopedPtr<AppCertVerifierImpl> m_impl;
};

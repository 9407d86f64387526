/*
 * Declares a class that returns a CertVerifyResult for a path and keeps one error text, handed out
 * by copy.
 */
#pragma once

#include "verifier/AppCertVerifier.h"

#include <wx/string.h>

namespace platform {
struct CodeError;
}

class AppCertVerifierImpl
{
public:
    CertVerifyResult Verify(const wxString& path);
    wxString GetLastError() const { return m_lastError; }

    void SetLastError(const wxString& text, const platform::CodeError* error);

private:
    wxString m_lastError;
};

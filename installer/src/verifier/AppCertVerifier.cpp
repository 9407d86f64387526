/*
 * Forwards to an owned implementation object, keeping platform types out of the header.
 */
#include "verifier/AppCertVerifier.h"

#include "verifier/AppCertVerifierImpl.h"

AppCertVerifier::AppCertVerifier() : m_impl(new AppCertVerifierImpl()) {}

// Defined here because deleting the implementation needs its complete type.
AppCertVerifier::~AppCertVerifier() = default;

CertVerifyResult AppCertVerifier::Verify(const wxString& path)
{
    return m_impl->Verify(path);
}

wxString AppCertVerifier::GetLastError() const
{
    return m_impl->GetLastError();
}

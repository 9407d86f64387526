#pragma once

#include "analytics/IApplicationUserAgent.h"

namespace analytics {

// The user-agent provider: language, system, application and the Java probe. The
// language and the Java answer are worked out once and then kept.
class CApplicationAgentOsx : public IApplicationUserAgent
{
public:
    CApplicationAgentOsx(const wxString& applicationName, const wxString& applicationVersion);

    wxString GetLanguage() override;
    wxString GetSystemEncoding() override;
    wxString GetOsDescription() override;
    wxString GetOsVersion() override;
    wxString GetApplicationName() override;
    wxString GetApplicationVersion() override;
    wxString GetUserAgent() override;
    bool IsJavaEnabled() override;

    // How long one Java probe may take.
    static const int kJavaProbeTimeoutMs = 5000;

private:
    wxString m_language;
    wxString m_applicationName;
    wxString m_applicationVersion;
    bool m_javaProbed;
    bool m_javaAvailable;
};

// A new provider, owned by the caller.
IApplicationUserAgent* CreateApplicationUserAgent(const wxString& applicationName,
                                                  const wxString& applicationVersion);

} // namespace analytics

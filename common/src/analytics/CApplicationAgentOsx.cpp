/*
 * Describes the system and the application for a hit and finds out whether Java can be run.
 * GetUserAgent puts the system description, version, word size and language together into one
 * text, so it also triggers the language look-up. The system values are asked for anew on each
 * call, while the language and the Java answer are cached in members. IsJavaEnabled can block on a
 * child process and handles events meanwhile, so callers must expect to be re-entered.
 */
#include "analytics/CApplicationAgentOsx.h"

#include "platform/OsIdentity.h"
#include "platform/ProgramRunner.h"
#include "platform/SystemLanguage.h"

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/utils.h>

namespace analytics {
namespace {

// Runs the probe the way a synchronous toolkit call would: the program's windows
// are disabled while it runs and events keep being processed.
bool ProbeSucceeds(const std::vector<std::string>& argv)
{
    // Has to live until the program has ended, as its destructor enables the windows again.
    wxWindowDisabler disabler;
    // Only a zero result counts as success. Yield gets true so that a call from within another
    // Yield returns quietly.
    return platform::RunProgramWithin(argv, CApplicationAgentOsx::kJavaProbeTimeoutMs, [] {
               if (wxTheApp)
                   wxTheApp->Yield(true);
           }) == 0;
}

} // namespace

CApplicationAgentOsx::CApplicationAgentOsx(const wxString& applicationName,
                                           const wxString& applicationVersion)
    : m_applicationName(applicationName), m_applicationVersion(applicationVersion),
      m_javaProbed(false), m_javaAvailable(false)
{
}

wxString CApplicationAgentOsx::GetLanguage()
{
    if (m_language.empty())
    {
        int language = platform::GetSystemLanguage();
        // The toolkit's English entry is "en" here; the answer for an unknown
        // language is British English.
        if (language == wxLANGUAGE_UNKNOWN)
            language = wxLANGUAGE_ENGLISH_UK;
        if (const wxLanguageInfo* info = wxLocale::GetLanguageInfo(language))
        {
            // The toolkit writes "en_GB" where a hit needs "en-GB". When no entry is found,
            // m_language stays empty and the next call tries again.
            wxString name = info->CanonicalName;
            name.Replace("_", "-");
            m_language = name;
        }
    }
    return m_language;
}

wxString CApplicationAgentOsx::GetSystemEncoding()
{
    return wxLocale::GetSystemEncodingName();
}

wxString CApplicationAgentOsx::GetOsDescription()
{
    return platform::GetOsIdentity().realDescription;
}

wxString CApplicationAgentOsx::GetOsVersion()
{
    const platform::OsIdentity id = platform::GetOsIdentity();
    return wxString::Format("%d.%d", id.realMajor, id.realMinor);
}

wxString CApplicationAgentOsx::GetApplicationName()
{
    return m_applicationName;
}

wxString CApplicationAgentOsx::GetApplicationVersion()
{
    return m_applicationVersion;
}

wxString CApplicationAgentOsx::GetUserAgent()
{
    // With version 10.15, 64 bit and British English the text ends in "; U; 10.15 64 bit; en-GB)".
    return wxString::Format("GoogleAnalytics/%s (%s; U; %s %d bit; %s)", "1.0", GetOsDescription(),
                            GetOsVersion(), platform::GetOsIdentity().is64Bit ? 64 : 32, GetLanguage());
}

bool CApplicationAgentOsx::IsJavaEnabled()
{
    if (m_javaProbed)
        return m_javaAvailable;
    // Set before the probe, because events run during it: a nested call then returns the present
    // answer, false, and does not start a second probe.
    m_javaProbed = true;
    m_javaAvailable = ProbeSucceeds({"java", "-version"});
    wxString javaHome;
    if (!m_javaAvailable && wxGetEnv("JAVA_HOME", &javaHome))
    {
        if (!javaHome.EndsWith("/"))
            javaHome += "/";
        const wxString program = javaHome + "bin" + "/" + "java.exe";
        m_javaAvailable = ProbeSucceeds({std::string(program.mb_str(wxConvUTF8)), "-version"});
    }
    return m_javaAvailable;
}

IApplicationUserAgent* CreateApplicationUserAgent(const wxString& applicationName,
                                                  const wxString& applicationVersion)
{
    return new CApplicationAgentOsx(applicationName, applicationVersion);
}

} // namespace analytics

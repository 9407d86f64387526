/*
 * Supplies the analytics parameters that depend on the machine and the installation: screen, visit
 * times and count, instance id, and what the user agent object knows. The constructor takes the
 * screen and visit values once, and the getters return these copies. UpdateVisitInfo moves on to a
 * new visit and stores it, so the getters give different visit values before and after it.
 * Preferences and user agent may both be missing; the values then live in memory only or come back
 * empty.
 */
#include "analytics/AbstractAppEnvironmentAnalytics.h"

#include "analytics/Guid.h"

#include <wx/display.h>
#include <wx/gdicmn.h>

#include <ctime>

namespace analytics {
namespace {

// Keys of the values kept between runs. Changing one orphans the stored value, so an installation
// would, for example, count as new or get another id.
const char* const kFirstVisit = "first_visit";
const char* const kLastVisit = "last_visit";
const char* const kVisitCount = "visit_count";
const char* const kAppInstanceId = "app_instance_id";

// Seconds since the epoch as decimal text. The cast fits %lld whatever the width of time_t.
wxString Now()
{
    return wxString::Format("%lld", static_cast<long long>(std::time(nullptr)));
}

} // namespace

AbstractAppEnvironmentAnalytics::AbstractAppEnvironmentAnalytics(
    const wxString& accountName, const wxString& hostName, const wxString& userDefined,
    wxSharedPtr<IApplicationUserAgent> userAgent, IApplicationPreferences* preferences)
    : GoogleAnalyticsParameters(accountName, hostName, wxString(), userDefined), m_visitCount(1),
      m_userAgent(userAgent), m_preferences(preferences)
{
    InitScreenInfo();
    InitVisitInfo();
}

// Without a display the size stays at its default and the text is "0x0"; otherwise it reads like
// "1920x1080" and "24-bit". The index is written 0u because a plain 0 could also be taken for a
// null window pointer.
void AbstractAppEnvironmentAnalytics::InitScreenInfo()
{
    wxSize size;
    if (wxDisplay::GetCount() > 0)
        size = wxDisplay(0u).GetGeometry().GetSize();
    m_screenResolution = wxString::Format("%d%s%d", size.GetWidth(), "x", size.GetHeight());
    m_screenColorDepth = wxString::Format("%d%s", wxDisplayDepth(), "-bit");
}

// On a first run first, last and current visit are all the same moment and the count is 1. Later
// runs take the first and last visit and the count from the preferences.
void AbstractAppEnvironmentAnalytics::InitVisitInfo()
{
    m_currentVisit = Now();
    IApplicationPreferences* prefs = m_preferences.get();
    if (!prefs)
    {
        m_firstVisit = m_lastVisit = m_currentVisit;
        m_visitCount = 1;
        return;
    }
    m_firstVisit = prefs->ReadString(kFirstVisit);
    if (m_firstVisit.empty())
    {
        m_firstVisit = m_currentVisit;
        prefs->WriteString(kFirstVisit, m_firstVisit);
    }
    m_lastVisit = prefs->ReadString(kLastVisit, m_currentVisit);
    m_visitCount = prefs->ReadLong(kVisitCount, 1);
}

// The old current visit must become the last one before Now() replaces it. With current at 1000
// and a call at 1600, last becomes 1000 and current 1600, and a count of 4 is stored as 5. Without
// preferences the values move on in memory only.
void AbstractAppEnvironmentAnalytics::UpdateVisitInfo()
{
    m_lastVisit = m_currentVisit;
    if (IApplicationPreferences* prefs = m_preferences.get())
        prefs->WriteString(kLastVisit, m_lastVisit);
    m_currentVisit = Now();
    ++m_visitCount;
    if (IApplicationPreferences* prefs = m_preferences.get())
    {
        prefs->WriteLong(kVisitCount, m_visitCount);
        prefs->Flush();
    }
}

// The id is created on first use and flushed at once, so later runs send the same one. Without
// preferences every call generates a new id.
wxString AbstractAppEnvironmentAnalytics::GetAppInstanceId()
{
    IApplicationPreferences* prefs = m_preferences.get();
    wxString id;
    if (prefs)
        id = prefs->ReadString(kAppInstanceId);
    if (id.empty())
    {
        id = GenerateAppInstanceId();
        // An empty id (no GUID from the system) is not stored; the next call tries again.
        if (prefs && !id.empty())
        {
            prefs->WriteString(kAppInstanceId, id);
            prefs->Flush();
        }
    }
    return id;
}

wxString AbstractAppEnvironmentAnalytics::GenerateAppInstanceId()
{
    return AppInstanceIdFromGuid(Guid().GetString());
}

// Makes an id of at most 11 characters. "{A1B2C3D4-E5F6-...}" gives "61626364657": A is code 65
// and becomes 6, F is 70 and becomes 7. Case matters, as a is 97 and becomes 9. Empty text stays
// empty, which GetAppInstanceId relies on.
wxString AbstractAppEnvironmentAnalytics::AppInstanceIdFromGuid(const wxString& guid)
{
    wxString text = guid;
    text.Replace("-", "");
    text.Replace("{", "");
    text.Replace("}", "");
    wxString id;
    for (wxUniChar c : text)
    {
        const wxUint32 code = c.GetValue();
        const bool letter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
        // A letter becomes the first digit of its character code.
        id << (letter ? wxString::Format("%u", code).Left(1) : wxString(c));
    }
    return id.Left(11);
}

wxString AbstractAppEnvironmentAnalytics::GetScreenResolution()
{
    return m_screenResolution;
}

wxString AbstractAppEnvironmentAnalytics::GetScreenColorDepth()
{
    return m_screenColorDepth;
}

wxString AbstractAppEnvironmentAnalytics::GetLanguage()
{
    return m_userAgent ? m_userAgent->GetLanguage() : wxString();
}

wxString AbstractAppEnvironmentAnalytics::GetCharset()
{
    return m_userAgent ? m_userAgent->GetSystemEncoding() : wxString();
}

// Joins name and version with an underscore, such as "Name_1.2".
wxString AbstractAppEnvironmentAnalytics::GetProductName()
{
    if (!m_userAgent)
        return wxString();
    return wxString::Format("%s_%s", m_userAgent->GetApplicationName(),
                            m_userAgent->GetApplicationVersion());
}

wxString AbstractAppEnvironmentAnalytics::GetUserAgent()
{
    return m_userAgent ? m_userAgent->GetUserAgent() : wxString();
}

bool AbstractAppEnvironmentAnalytics::IsJavaEnabled()
{
    return m_userAgent ? m_userAgent->IsJavaEnabled() : false;
}

wxString AbstractAppEnvironmentAnalytics::GetCampaignTerm()
{
    return wxString();
}

wxString AbstractAppEnvironmentAnalytics::GetFirstVisit()
{
    return m_firstVisit;
}

wxString AbstractAppEnvironmentAnalytics::GetLastVisit()
{
    return m_lastVisit;
}

wxString AbstractAppEnvironmentAnalytics::GetCurrentVisit()
{
    return m_currentVisit;
}

long AbstractAppEnvironmentAnalytics::GetVisitCount()
{
    return m_visitCount;
}

wxString AbstractAppEnvironmentAnalytics::GetFlashVersion()
{
    return "0";
}

wxString AbstractAppEnvironmentAnalytics::GetUserDefined()
{
    return "0";
}

wxSharedPtr<IApplicationUserAgent> AbstractAppEnvironmentAnalytics::GetApplicationUserAgent()
{
    return m_userAgent;
}

// Visit values already loaded are not read again; the new object is first used by the next
// UpdateVisitInfo or GetAppInstanceId.
void AbstractAppEnvironmentAnalytics::SetPreferences(IApplicationPreferences* preferences)
{
    m_preferences = preferences;
}

} // namespace analytics

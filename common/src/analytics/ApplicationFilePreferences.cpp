/*
 * Keeps the preferences in a wxFileConfig that exists only if the file's folder did when the
 * object was made. Reads, writes and Flush go through that object and record their outcome in
 * m_lastResult, which GetLastResult reports and Reload checks before it does anything.
 */
#include "analytics/ApplicationFilePreferences.h"

#include <wx/app.h>
#include <wx/convauto.h>
#include <wx/fileconf.h>
#include <wx/filename.h>

namespace analytics {

ApplicationFilePreferences::ApplicationFilePreferences(const wxString& path)
    : m_path(path), m_lastResult(false)
{
    if (m_path.empty())
    {
        // Without an application object the name is empty.
        const wxString appName = wxTheApp ? wxTheApp->GetAppName() : wxString();
        m_path = wxFileConfig::GetLocalFileName(appName, wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_SUBDIR);
    }
    if (wxFileName(m_path).DirExists())
    {
        // Reload refuses to work while the last result is false, so it has to be true before this
        // first load.
        m_lastResult = true;
        m_lastResult = Reload();
    }
}

ApplicationFilePreferences::~ApplicationFilePreferences() = default;

bool ApplicationFilePreferences::Reload()
{
    if (!m_lastResult)
        return false;
    // The old object goes first: its destructor writes unsaved changes to the file, and the new
    // object can then read them.
    m_config.reset();
    m_config.reset(new wxFileConfig(wxString(), wxString(), m_path, wxString(),
                                    wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH |
                                        wxCONFIG_USE_NO_ESCAPE_CHARACTERS,
                                    wxConvAuto()));
    // Values come back as stored; a text such as "$HOME" is not replaced.
    m_config->SetExpandEnvVars(false);
    m_config->SetPath("/");
    return true;
}

void ApplicationFilePreferences::WriteString(const wxString& key, const wxString& value)
{
    if (m_config)
        m_lastResult = m_config->Write(key, value);
}

void ApplicationFilePreferences::WriteLong(const wxString& key, long value)
{
    if (m_config)
        m_lastResult = m_config->Write(key, value);
}

wxString ApplicationFilePreferences::ReadString(const wxString& key, const wxString& defaultValue)
{
    if (!m_config)
        return defaultValue;
    wxString value;
    // False when the key is missing and the default was used.
    m_lastResult = m_config->Read(key, &value, defaultValue);
    return value;
}

wxString ApplicationFilePreferences::ReadString(const wxString& key)
{
    return m_config ? ReadString(key, wxString()) : wxString();
}

long ApplicationFilePreferences::ReadLong(const wxString& key, long defaultValue)
{
    if (!m_config)
        return defaultValue;
    wxString text;
    long value = defaultValue;
    m_lastResult = m_config->Read(key, &text) && text.Trim().Trim(false).ToLong(&value);
    // Text that is not wholly a number, such as "12abc", gives the default, whatever ToLong left
    // in value.
    if (!m_lastResult)
        value = defaultValue;
    if (value == defaultValue)
        m_lastResult = false;
    return value;
}

void ApplicationFilePreferences::Flush()
{
    if (m_config)
        m_lastResult = m_config->Flush();
}

} // namespace analytics

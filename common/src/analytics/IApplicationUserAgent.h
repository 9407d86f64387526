#pragma once

#include <wx/string.h>
#include <wx/tracker.h>

namespace analytics {

// What the hits say about the system and the application.
class IApplicationUserAgent : public wxTrackable
{
public:
    virtual ~IApplicationUserAgent() = default;
    virtual wxString GetLanguage() = 0;
    virtual wxString GetSystemEncoding() = 0;
    virtual wxString GetOsDescription() = 0;
    virtual wxString GetOsVersion() = 0;
    virtual wxString GetApplicationName() = 0;
    virtual wxString GetApplicationVersion() = 0;
    virtual wxString GetUserAgent() = 0;
    virtual bool IsJavaEnabled() = 0;
};

} // namespace analytics

#pragma once

#include <wx/string.h>

namespace analytics {

// One analytics request: an event (or a page, which supplies "utmp" and "utmdt"
// through GetParameter).
class IAnalyticsRequestType
{
public:
    virtual ~IAnalyticsRequestType() = default;
    virtual wxString GetDomain() const = 0;
    virtual wxString GetType() const = 0;
    virtual wxString GetParameter(const wxString& name) const = 0;
};

} // namespace analytics

#pragma once

#include <wx/string.h>

namespace analytics {

// Stand-in for one analytics event hit; the analytics work replaces it.
struct EventRequestType
{
    EventRequestType(const wxString& category, const wxString& action, const wxString& domain,
                     const wxString& label, const wxString& value)
        : category(category), action(action), domain(domain), label(label), value(value)
    {
    }
    wxString category;
    wxString action;
    wxString domain;
    wxString label;
    wxString value;
};

class ITracker
{
public:
    virtual ~ITracker() = default;
    virtual bool TrackEvent(const EventRequestType& request) = 0;
};

} // namespace analytics

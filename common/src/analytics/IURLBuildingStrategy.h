#pragma once

#include <wx/string.h>
#include <wx/tracker.h>

namespace analytics {

class IAnalyticsRequestType;

// Turns a request into the URL of one hit.
class IURLBuildingStrategy : public wxTrackable
{
public:
    virtual ~IURLBuildingStrategy() = default;
    virtual wxString BuildPageViewUrl(const IAnalyticsRequestType* page) = 0;
    virtual wxString BuildEventUrl(const IAnalyticsRequestType* event,
                                   const IAnalyticsRequestType* page) = 0;
};

} // namespace analytics

#pragma once

#include "analytics/IGoogleAnalyticsParameters.h"
#include "analytics/IURLBuildingStrategy.h"

#include <wx/string.h>
#include <wx/weakref.h>

namespace analytics {

// Builds hit URLs in the legacy GIF-request protocol (version 4.7.2). Every URL
// built moves the environment's visit data on.
class GoogleAnalyticsUrlGifStrategy : public IURLBuildingStrategy
{
public:
    explicit GoogleAnalyticsUrlGifStrategy(IGoogleAnalyticsParameters* parameters);

    wxString BuildPageViewUrl(const IAnalyticsRequestType* page) override;
    // Empty without an event.
    wxString BuildEventUrl(const IAnalyticsRequestType* event, const IAnalyticsRequestType* page) override;

    // The whole URL; empty once the parameters are gone.
    wxString BuildUrl(const IAnalyticsRequestType* event, const IAnalyticsRequestType* page);
    // The cookie string, unencoded.
    wxString BuildCookies();

    static void AppendParameter(const wxString& name, const wxString& value, bool addSeparator,
                                wxString& out, bool encode, const char* safe = nullptr);
    void AppendDomainHash(const wxString& domain);

private:
    wxWeakRef<IGoogleAnalyticsParameters> m_parameters;
    wxString m_domainHash;
};

} // namespace analytics

/*
 * Chooses the hit URL: an override wins while it is not empty, so setting an empty URL equals a
 * reset.
 */
#include "analytics/AnalyticsEndpoint.h"

#ifndef TESSEL_ANALYTICS_HOST
#error "TESSEL_ANALYTICS_HOST must name the analytics collection host"
#endif

namespace analytics {
namespace {

// Built on first use, so it is ready even during static initialisation.
wxString& OverrideUrl()
{
    static wxString url;
    return url;
}

} // namespace

wxString GetEndpointUrl()
{
    if (!OverrideUrl().empty())
        return OverrideUrl();
    return wxString("http://") + TESSEL_ANALYTICS_HOST + "/__utm.gif";
}

void SetEndpointUrl(const wxString& url)
{
    OverrideUrl() = url;
}

void ResetEndpointUrl()
{
    OverrideUrl().clear();
}

} // namespace analytics

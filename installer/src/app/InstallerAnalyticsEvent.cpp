/*
 * Turns an outcome key and the connection type into an analytics event. The category and action
 * are looked up in the configuration, with kActions supplying the action's default text.
 */
#include "app/InstallerAnalyticsEvent.h"

#include "config/ApplicationConfig.h"

namespace {

struct ActionText
{
    const char* key;
    const char* text; // after "HTTP" or "HTTPS"
};

const ActionText kActions[] = {
    {"download_ok", " Tessel tool downloaded"},
    {"download_failed", " Tessel download failed"},
    {"install_ok", " Tessel installed"},
    {"install_failed", " Tessel installation failed"},
};

} // namespace

wxString InstallerAnalyticsActionGroup(bool https)
{
    return https ? "/analytics/operations/https/" : "/analytics/operations/http/";
}

wxString DefaultInstallerAnalyticsAction(bool https, const wxString& actionKey)
{
    // The table holds the part common to both connection types: "install_ok" without https gives
    // "HTTP Tessel installed", with https "HTTPS Tessel installed".
    for (const ActionText& action : kActions)
        if (actionKey == action.key)
            return wxString(https ? "HTTPS" : "HTTP") + action.text;
    return wxString();
}

analytics::EventRequestType MakeInstallerAnalyticsEvent(bool https, const wxString& actionKey)
{
    const wxString category =
        ApplicationConfig::GetValue("/analytics/operations/", "category", "Core Operations");
    // The action key serves both as the configuration key and as the table key, so a new action
    // needs the same spelling in both places.
    const wxString action = ApplicationConfig::GetValue(InstallerAnalyticsActionGroup(https), actionKey,
                                                        DefaultInstallerAnalyticsAction(https, actionKey));
    return analytics::EventRequestType(category, action, wxString(), ApplicationConfig::GetVersion(),
                                       wxString());
}

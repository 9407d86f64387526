#pragma once

#include <wx/string.h>

namespace analytics {
class ITracker;
}

// Stand-in for the analytics holder: never initialised, so analytics stays off. The
// analytics work replaces it.
class GoogleAnalytics
{
public:
    bool Init(const wxString&, const wxString&) { return false; }
    bool IsInitialized() const { return false; }
    analytics::ITracker* GetTracker() const { return nullptr; }
    void SetRemovePreferencesOnExit(bool remove) { m_removePreferences = remove; }

private:
    bool m_removePreferences = true;
};

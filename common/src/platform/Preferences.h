#pragma once

#include "platform/PlistDict.h"

#include <wx/string.h>

namespace platform {

// The user's preferences: one XML property list per domain, <domain>.plist in the
// user's configuration folder. Every change goes to disk at once; nothing is cached.
// Domains are plain names; one holding a "/" or made of dots only is refused.

// The file of a domain; empty for a refused or empty domain.
wxString PreferencesFile(const wxString& domain);

// The value of key in the domain (Kind::Missing when absent or unreadable).
PlistDict::Value ReadPreference(const wxString& domain, const wxString& key);

// Sets (value given) or removes (value null) the key. False when the domain is
// refused, the file is damaged (it is left as it is) or the write fails.
bool WritePreference(const wxString& domain, const wxString& key, const PlistDict::Value* value);

} // namespace platform

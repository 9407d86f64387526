/*
 * Maps a domain to a property-list file and runs each read or write as its own cycle on a fresh
 * PlistDict: load, look up or change one key, then save if something changed. A refused domain
 * shows up as an empty path, which both operations test before touching the disk.
 */
#include "platform/Preferences.h"

#include "platform/UserFolders.h"

#include <wx/filename.h>

namespace platform {
namespace {

bool IsUsableDomain(const wxString& domain)
{
    if (domain.empty() || domain.Contains("/"))
        return false;
    return domain.find_first_not_of('.') != wxString::npos;
}

} // namespace

wxString PreferencesFile(const wxString& domain)
{
    if (!IsUsableDomain(domain))
        return wxString();
    return GetUserConfigDir() + "/" + domain + ".plist";
}

PlistDict::Value ReadPreference(const wxString& domain, const wxString& key)
{
    const wxString file = PreferencesFile(domain);
    PlistDict dict;
    if (file.empty() || dict.Load(file) != PlistDict::LoadResult::Loaded)
        return PlistDict::Value();
    return dict.Get(key);
}

// Only String and Integer values can be written; any other kind returns false before the file is
// touched.
bool WritePreference(const wxString& domain, const wxString& key, const PlistDict::Value* value)
{
    const wxString file = PreferencesFile(domain);
    if (file.empty())
        return false;
    PlistDict dict;
    const PlistDict::LoadResult loaded = dict.Load(file);
    // An Invalid load leaves dict empty, so saving now would replace the damaged file and lose its
    // other keys.
    if (loaded == PlistDict::LoadResult::Invalid)
        return false;
    if (!value)
    {
        // Nothing to remove from a missing file or key; do not create one for it.
        if (loaded == PlistDict::LoadResult::Missing || !dict.Remove(key))
            return true;
    }
    else if (value->kind == PlistDict::Kind::String)
        dict.SetString(key, value->text);
    else if (value->kind == PlistDict::Kind::Integer)
    {
        long long number = 0;
        // The whole text must be a decimal number in range: "12" passes, "12x" and "0x10" do not.
        if (!value->text.ToLongLong(&number, 10))
            return false;
        dict.SetInteger(key, number);
    }
    else
        return false;

    const wxString dir = wxFileName(file).GetPath();
    if (!wxFileName::DirExists(dir) && !wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL))
        return false;
    return dict.SaveAtomically(file, 0600);
}

} // namespace platform

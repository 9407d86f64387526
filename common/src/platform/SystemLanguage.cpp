/*
 * Works out the user's language by trying locale names from the environment in order of
 * preference, each mapped to a wx language id by LanguageOf.
 */
#include "platform/SystemLanguage.h"

#include <wx/intl.h>
#include <wx/tokenzr.h>

#include <cstdlib>

namespace platform {
namespace {

wxString Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? wxString::FromUTF8(value) : wxString();
}

// "de_AT.UTF-8@euro" -> a known language id (de_AT, else de), or unknown.
int LanguageOf(wxString name)
{
    name = name.BeforeFirst('@').BeforeFirst('.');
    if (name.empty())
        return wxLANGUAGE_UNKNOWN;
    if (const wxLanguageInfo* info = wxLocale::FindLanguageInfo(name))
        return info->Language;
    // A region wx does not know falls back to the language alone. Without a '_' the base equals
    // the name and a second lookup would only repeat the first.
    const wxString base = name.BeforeFirst('_');
    if (base != name)
        if (const wxLanguageInfo* info = wxLocale::FindLanguageInfo(base))
            return info->Language;
    return wxLANGUAGE_UNKNOWN;
}

} // namespace

int GetSystemLanguage()
{
    wxString locale = Env("LC_ALL");
    if (locale.empty())
        locale = Env("LC_MESSAGES");
    if (locale.empty())
        locale = Env("LANG");
    // Cutting off the encoding makes "C.UTF-8" count as C.
    const wxString plain = locale.BeforeFirst('.');
    if (locale.empty() || plain == "C" || plain == "POSIX")
        return wxLocale::GetSystemLanguage();

    // Empty entries are dropped and unknown ones skipped, so "::de_AT" gives de_AT.
    wxStringTokenizer preferred(Env("LANGUAGE"), ":", wxTOKEN_STRTOK);
    while (preferred.HasMoreTokens())
    {
        const int language = LanguageOf(preferred.GetNextToken());
        if (language != wxLANGUAGE_UNKNOWN)
            return language;
    }
    return LanguageOf(locale);
}

} // namespace platform

/*
 * Reads colours and fonts from ApplicationConfig and substitutes system values where the
 * configuration has none. Both font readers pass a valid font through Usable, which swaps a face
 * that is not installed for a generic family name.
 */
#include "dialogs/DialogTheme.h"

#include "config/ApplicationConfig.h"

#include <wx/fontenum.h>

#include <map>

namespace dialog_theme {
namespace {

wxString FamilyAlias(wxFontFamily family)
{
    switch (family)
    {
    case wxFONTFAMILY_ROMAN:
        return "Serif";
    case wxFONTFAMILY_MODERN:
    case wxFONTFAMILY_TELETYPE:
        return "Monospace";
    default:
        return "Sans";
    }
}

// Both answers, found and not found, are kept until the program ends, so a font installed
// meanwhile is not noticed.
bool FaceInstalled(const wxString& face)
{
    // Asking fontconfig is slow; every dialog asks for the same few faces.
    static std::map<wxString, bool> known;
    auto found = known.find(face);
    if (found == known.end())
        found = known.emplace(face, wxFontEnumerator::IsValidFacename(face)).first;
    return found->second;
}

} // namespace

wxColour Colour(const wxString& group, const wxString& key, wxSystemColour fallback)
{
    const wxColour colour = ApplicationConfig::GetColour(group, key);
    return colour.IsOk() ? colour : wxSystemSettings::GetColour(fallback);
}

wxColour ContentColour()
{
    return Colour("/assets/content/", "text_color", wxSYS_COLOUR_MENUTEXT);
}

wxFont Font(const wxString& group)
{
    const wxFont* font = ApplicationConfig::GetFont(group);
    if (!font || !font->IsOk())
        return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    return Usable(*font);
}

wxFont DefaultFont()
{
    const wxFont font = ApplicationConfig::GetDefaultFont();
    return font.IsOk() ? Usable(font) : font;
}

wxFont Usable(const wxFont& font)
{
    if (!font.IsOk())
        return font;
    const wxString face = font.GetFaceName();
    if (face.empty() || FaceInstalled(face))
        return font;
    // Only the face changes in the copy: a missing face of the roman family at 12 points becomes
    // Serif at 12 points.
    wxFont usable(font);
    usable.SetFaceName(FamilyAlias(font.GetFamily()));
    return usable;
}

} // namespace dialog_theme

#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/settings.h>
#include <wx/string.h>

// The dialogs' reads of the configuration's "/assets/" groups, each with the fallback
// the dialogs use when a value is missing.
namespace dialog_theme {

// The configured colour, or the system colour when the key is missing or not a colour.
wxColour Colour(const wxString& group, const wxString& key, wxSystemColour fallback);

// The font of a font group (the configuration's default font for a group without
// one), or the system's GUI font when no configuration is loaded.
wxFont Font(const wxString& group);

// Colour of the content texts ("/assets/content/" text_color, else the menu text
// colour).
wxColour ContentColour();

// The configuration's default font, usable on this system; invalid when none.
wxFont DefaultFont();

// The font as configured, except that a face this system does not have is replaced
// by the fontconfig alias of its family ("Sans", "Serif", "Monospace"), so texts are
// measured and drawn with the face that fontconfig really picks.
wxFont Usable(const wxFont& font);

} // namespace dialog_theme

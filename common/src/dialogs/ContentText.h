#pragma once

#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class wxColour;
class wxStaticText;
class wxWindow;

// Pieces shared by the dialogs that show texts in their content area.
namespace content_text {

// The line whose extent sizes a text that has nothing to show yet.
extern const char* const kAlphabet;

// Extent of kAlphabet in the font, measured by the window.
wxSize AlphabetExtent(wxWindow* window, const wxFont& font);

// A fixed-size static text of the content area.
wxStaticText* Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxFont& font,
                     const wxColour& colour, long extraStyle = 0);

} // namespace content_text

/*
 * Measures a fixed alphabet in a given font and builds static labels with font and colour already
 * set.
 */
#include "dialogs/ContentText.h"

#include <wx/stattext.h>

namespace content_text {

const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnoprstquvwxyz1234567890";

wxSize AlphabetExtent(wxWindow* window, const wxFont& font)
{
    int width = 0;
    int height = 0;
    // The width spans all 62 characters, not one.
    window->GetTextExtent(kAlphabet, &width, &height, nullptr, nullptr, &font);
    return wxSize(width, height);
}

wxStaticText* Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxFont& font,
                     const wxColour& colour, long extraStyle)
{
    // The parent window owns and deletes the label; without autoresize, changing its text keeps
    // its size.
    wxStaticText* text = new wxStaticText(parent, id, label, wxDefaultPosition, wxDefaultSize,
                                          wxST_NO_AUTORESIZE | extraStyle, "staticText");
    text->SetFont(font);
    text->SetForegroundColour(colour);
    return text;
}

} // namespace content_text

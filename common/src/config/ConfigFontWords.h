#pragma once

#include <wx/font.h>
#include <wx/string.h>

// The font words of the configuration and the classic font constants they stand for
// (families 70..76, styles 90/93/94, weights 90/91/92). Any letter case matches;
// an unknown word gives the first value of each table.
int FontFamilyFromWord(const wxString& word);
int FontStyleFromWord(const wxString& word);
int FontWeightFromWord(const wxString& word);

// The toolkit's weight for a classic weight constant: current toolkits count weights
// as 300/400/700, so 90/91/92 must be mapped or every font comes out hair-thin.
wxFontWeight ToToolkitWeight(int classicWeight);

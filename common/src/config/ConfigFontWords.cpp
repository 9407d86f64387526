/*
 * Turns font words into classic numbers through three tables and one shared search; a separate
 * switch takes a weight number on to the toolkit's enum.
 */
#include "config/ConfigFontWords.h"

namespace {

struct Word
{
    const char* text;
    int value;
};

// Only the word is upper-cased, so table texts must be in upper case. The first row is also the
// fallback: with kWeights, "bold" gives 92 and "heavy" gives 90.
template <size_t N>
int Lookup(const Word (&table)[N], const wxString& word)
{
    const wxString upper = word.Upper();
    for (const Word& w : table)
        if (upper == w.text)
            return w.value;
    return table[0].value;
}

const Word kFamilies[] = {{"DEFAULT", 70}, {"DECORATIVE", 71}, {"ROMAN", 72}, {"SCRIPT", 73},
                          {"SWISS", 74},   {"MODERN", 75},     {"TELETYPE", 76}};
const Word kStyles[] = {{"NORMAL", 90}, {"ITALIC", 93}, {"SLANT", 94}};
const Word kWeights[] = {{"NORMAL", 90}, {"LIGHT", 91}, {"BOLD", 92}};

} // namespace

int FontFamilyFromWord(const wxString& word)
{
    return Lookup(kFamilies, word);
}

int FontStyleFromWord(const wxString& word)
{
    return Lookup(kStyles, word);
}

int FontWeightFromWord(const wxString& word)
{
    return Lookup(kWeights, word);
}

wxFontWeight ToToolkitWeight(int classicWeight)
{
    switch (classicWeight)
    {
    case 91:
        return wxFONTWEIGHT_LIGHT;
    case 92:
        return wxFONTWEIGHT_BOLD;
    default:
        return wxFONTWEIGHT_NORMAL;
    }
}

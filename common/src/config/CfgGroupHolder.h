#pragma once

#include <wx/string.h>

#include <map>

class wxFont;

namespace internal {

// One configuration group: its values by key (exact match) and, for a font group,
// the font built from them. The font belongs to the toolkit's font list.
class CfgGroupHolder
{
public:
    using Values = std::map<wxString, wxString>;

    // Keeps the first value when the key is present already.
    void AddValue(const wxString& key, const wxString& value);
    const wxString* GetValue(const wxString& key) const;
    const Values& GetValues() const { return m_values; }

    void SetFont(const wxFont* font) { m_font = font; }
    const wxFont* GetFont() const { return m_font; }

private:
    Values m_values;
    const wxFont* m_font = nullptr;
};

} // namespace internal

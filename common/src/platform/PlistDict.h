#pragma once

#include <wx/string.h>

#include <memory>

class wxXmlDocument;
class wxXmlNode;

namespace platform {

// An XML property list whose top level is a dictionary (<plist><dict>...</dict>).
// Values of kinds it does not edit (dates, arrays, ...) are kept as they are.
class PlistDict
{
public:
    enum class Kind
    {
        Missing,
        String,
        Integer,
        Real,
        Other
    };

    struct Value
    {
        Kind kind = Kind::Missing;
        wxString text; // element content for String, Integer and Real
    };

    enum class LoadResult
    {
        Loaded,
        Missing, // no such file: the dictionary is empty
        Invalid  // unreadable or not a property-list dictionary: nothing loaded
    };

    PlistDict();
    ~PlistDict();
    PlistDict(const PlistDict&) = delete;
    PlistDict& operator=(const PlistDict&) = delete;

    LoadResult Load(const wxString& path);

    Value Get(const wxString& key) const;
    void SetString(const wxString& key, const wxString& text);
    void SetInteger(const wxString& key, long long number);
    // True when the key was present.
    bool Remove(const wxString& key);

    // Writes through a temporary file in the same folder, flushed to disk and
    // renamed over the target, so a reader sees the old or the new file, never half.
    bool SaveAtomically(const wxString& path, int mode) const;

private:
    void Reset();
    // The first key of that name that has a value.
    wxXmlNode* FindKey(const wxString& key) const;
    void DropKeysWithoutValue(const wxString& key);
    void SetValueNode(const wxString& key, const wxString& element, const wxString& text);

    std::unique_ptr<wxXmlDocument> m_doc;
    wxXmlNode* m_dict;
};

} // namespace platform

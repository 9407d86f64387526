#pragma once

#include <wx/string.h>

enum PropertyKind
{
    PROPERTY_KIND_LONG = 0,
    PROPERTY_KIND_STRING = 1,
    PROPERTY_KIND_DOUBLE = 2
};

// One named, typed value of the engine's property list, as saved in the run-state
// file. A default property reads "null" for both name and value.
class StateProperty
{
public:
    StateProperty();
    explicit StateProperty(const wxString& name);

    // Kind is stored even when the call fails; empty name or value, or a value that
    // does not parse as the kind's number, fails.
    bool SetFromString(int kind, const wxString& name, const wxString& value);
    // Type text "long", "double" or "string" (case-sensitive), as read from the file.
    bool SetFromTypeName(const wxString& typeName, const wxString& name, const wxString& value);

    wxString GetValue() const { return m_value; }
    // The value for a long property that parses as a base-10 number, else -1.
    int GetLong() const;
    void SetLong(int value);
    StateProperty& operator<<(const wxString& value);

    const wxString& GetName() const { return m_name; }
    const wxString& GetTypeName() const { return m_typeName; }
    int GetKind() const { return m_kind; }

private:
    wxString m_name;
    wxString m_value;
    wxString m_typeName;
    int m_kind;
};

#pragma once

#include "state/StateProperty.h"

#include <wx/string.h>
#include <wx/vector.h>

// The engine's named properties, in the order they were first added. Names are
// matched exactly, case included.
class PropertyList
{
public:
    PropertyList(const wxString& className, long uniqId);

    void SetUniqId(long uniqId) { m_uniqId = uniqId; }
    long GetUniqId() const { return m_uniqId; }
    const wxString& GetClassName() const { return m_className; }

    // A property of the same name is replaced only with overwrite; false when it is
    // kept.
    bool AddProperty(const StateProperty& property, bool overwrite);
    // Copies the first property of that name; false (and out untouched) when none.
    bool GetProperty(const wxString& name, StateProperty& out) const;

    const wxVector<StateProperty>& GetProperties() const { return m_properties; }
    bool IsEmpty() const { return m_properties.empty(); }

private:
    wxVector<StateProperty> m_properties;
    wxString m_className;
    long m_uniqId;
};

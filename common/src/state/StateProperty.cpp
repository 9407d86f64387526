/*
 * Holds a named value as text together with its kind and type name, whichever setter filled it.
 * Numbers are checked when set from text and parsed again when GetLong reads them, so what is
 * saved is the text exactly as given.
 */
#include "state/StateProperty.h"

#include <climits>

StateProperty::StateProperty() : m_name("null"), m_value("null"), m_kind(PROPERTY_KIND_STRING)
{
}

StateProperty::StateProperty(const wxString& name)
    : m_name(name), m_value("null"), m_kind(PROPERTY_KIND_STRING)
{
}

bool StateProperty::SetFromString(int kind, const wxString& name, const wxString& value)
{
    m_kind = kind;
    if (name.empty() || value.empty())
        return false;
    // Stored before the number is checked: "12x" as a long returns false but stays as the value,
    // and GetLong then answers -1.
    m_name = name;
    m_value = value;

    if (kind == PROPERTY_KIND_LONG)
    {
        long number = 0;
        if (!value.ToLong(&number, 10))
            return false;
        m_typeName = "long";
        return true;
    }
    if (kind == PROPERTY_KIND_DOUBLE)
    {
        // The file is the same whatever the user's locale: '.' is the decimal point.
        double number = 0;
        if (!value.ToCDouble(&number))
            return false;
        m_typeName = "double";
        return true;
    }
    m_typeName = "string";
    return true;
}

bool StateProperty::SetFromTypeName(const wxString& typeName, const wxString& name,
                                    const wxString& value)
{
    // Nothing is stored yet, so a refusal here, or for an unknown type name below, leaves the
    // property unchanged, kind included.
    if (typeName.empty() || name.empty() || value.empty())
        return false;
    if (typeName == "long")
        return SetFromString(PROPERTY_KIND_LONG, name, value);
    if (typeName == "double")
        return SetFromString(PROPERTY_KIND_DOUBLE, name, value);
    if (typeName == "string")
        return SetFromString(PROPERTY_KIND_STRING, name, value);
    return false;
}

int StateProperty::GetLong() const
{
    long number = 0;
    // A stored -1 reads the same as these failures.
    if (m_kind != PROPERTY_KIND_LONG || !m_value.ToLong(&number, 10))
        return -1;
    // A number that does not fit is as unusable as one that does not parse.
    if (number < INT_MIN || number > INT_MAX)
        return -1;
    return static_cast<int>(number);
}

void StateProperty::SetLong(int value)
{
    m_kind = PROPERTY_KIND_LONG;
    m_typeName = "long";
    m_value = wxString::Format("%d", value);
}

StateProperty& StateProperty::operator<<(const wxString& value)
{
    // No check is made, so an empty text is accepted here although SetFromString refuses it.
    m_kind = PROPERTY_KIND_STRING;
    m_typeName = "string";
    m_value = value;
    return *this;
}

/*
 * Holds a small list of properties with unique names, found by a linear search. AddProperty keeps
 * names unique by replacing or refusing a property whose name is taken, and GetProperty hands out
 * a copy.
 */
#include "state/PropertyList.h"

#include "log/LogHelper.h"

PropertyList::PropertyList(const wxString& className, long uniqId)
    : m_className(className), m_uniqId(uniqId)
{
    m_properties.reserve(3);
}

bool PropertyList::AddProperty(const StateProperty& property, bool overwrite)
{
    for (size_t i = 0; i < m_properties.size(); ++i)
    {
        if (m_properties[i].GetName() != property.GetName())
            continue;
        if (!overwrite)
        {
            LogFuncSimple().LogSimple("Property", wxLOG_Warning,
                                      "AddProperty:: property exists already");
            return false;
        }
        // Replaced in place, so the property keeps its position.
        m_properties[i] = property;
        return true;
    }
    LogFuncSimple().LogSimple("Property", wxLOG_Info, "AddProperty:: adding new property");
    m_properties.push_back(property);
    return true;
}

// When the name is not found, out is left as it was, so check the result before using it.
bool PropertyList::GetProperty(const wxString& name, StateProperty& out) const
{
    for (size_t i = 0; i < m_properties.size(); ++i)
    {
        if (m_properties[i].GetName() == name)
        {
            out = m_properties[i];
            return true;
        }
    }
    return false;
}

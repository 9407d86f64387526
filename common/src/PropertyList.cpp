/*
 * Stores the two names and answers every property lookup with "null".
 */
#include "PropertyList.h"

PropertyList::PropertyList(const wxString& className, const wxString& uniqueId)
    : m_className(className), m_uniqueId(uniqueId)
{
}

wxString PropertyList::GetString(const wxString&) const
{
    return "null";
}

/*
 * Stores and finds a group's values; the pointer returned refers into the map, and null means no
 * such key.
 */
#include "config/CfgGroupHolder.h"

namespace internal {

void CfgGroupHolder::AddValue(const wxString& key, const wxString& value)
{
    m_values.emplace(key, value);
}

const wxString* CfgGroupHolder::GetValue(const wxString& key) const
{
    const auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
}

} // namespace internal

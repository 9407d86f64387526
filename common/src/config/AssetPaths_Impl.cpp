/*
 * Keeps one holder per group path in a sorted map that owns them, and hands out plain pointers to
 * them.
 */
#include "config/AssetPaths_Impl.h"

namespace internal {

CfgGroupHolder* AssetPaths_Impl::CreateNewGroupHolder(const wxString& groupName)
{
    // Indexing adds a null entry for a new name, which is filled at once; an existing group comes
    // back with its values intact.
    std::unique_ptr<CfgGroupHolder>& holder = m_groups[groupName];
    if (!holder)
        holder.reset(new CfgGroupHolder());
    return holder.get();
}

const CfgGroupHolder* AssetPaths_Impl::GetGroupHolder(const wxString& groupName) const
{
    const auto it = m_groups.find(groupName);
    return it == m_groups.end() ? nullptr : it->second.get();
}

const wxString* AssetPaths_Impl::GetValueFromGroup(const wxString& groupName,
                                                   const wxString& key) const
{
    const CfgGroupHolder* holder = GetGroupHolder(groupName);
    return holder ? holder->GetValue(key) : nullptr;
}

// The cursor belongs to the object, so only one walk can run at a time, and it must begin with
// first set to true.
bool AssetPaths_Impl::GetNextGroupName(bool first, wxString& groupName)
{
    if (first)
        m_cursor = m_groups.begin();
    else if (m_cursor != m_groups.end())
        ++m_cursor;
    if (m_cursor == m_groups.end())
        return false;
    groupName = m_cursor->first;
    return true;
}

} // namespace internal

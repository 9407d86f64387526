#pragma once

#include "config/CfgGroupHolder.h"

#include <wx/hashmap.h>
#include <wx/string.h>

#include <map>
#include <memory>

namespace internal {

// The values of every configuration group, by the group's full path with "/" at
// both ends ("/vendor/"), compared exactly; plus the cache of resolved asset paths.
class AssetPaths_Impl
{
public:
    // Resolved asset paths by configuration path of group and key.
    wxStringToStringHashMap AssetPaths;

    // The holder of the group, made empty when missing.
    CfgGroupHolder* CreateNewGroupHolder(const wxString& groupName);
    const CfgGroupHolder* GetGroupHolder(const wxString& groupName) const;
    const wxString* GetValueFromGroup(const wxString& groupName, const wxString& key) const;

    // Walks the group names in order; false when there is none left.
    bool GetNextGroupName(bool first, wxString& groupName);

    bool IsEmpty() const { return m_groups.empty(); }

private:
    using Groups = std::map<wxString, std::unique_ptr<CfgGroupHolder>>;
    Groups m_groups;
    Groups::const_iterator m_cursor = m_groups.end();
};

} // namespace internal

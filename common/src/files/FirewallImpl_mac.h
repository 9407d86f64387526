#pragma once

#include "files/FirewallRuleSet.h"

#include <wx/string.h>

class FWRulesCreator;

// The platform part of the rule remover. This platform keeps no per-application
// firewall rules the installer could remove, so both operations only report that.
class FirewallImpl_mac
{
public:
    explicit FirewallImpl_mac(FWRulesCreator* owner) : m_owner(owner) {}

    bool IsFirewallServiceRunning();
    bool RemoveFirewallRules(const FirewallRuleSet& set, const wxString& appPath);

private:
    [[maybe_unused]] FWRulesCreator* m_owner; // for reports to the owner, none yet
};

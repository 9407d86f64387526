#pragma once

#include "files/FirewallRuleSet.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <memory>

class FirewallImpl_mac;

// Parses firewall-rule texts (param="value"|param="value"...) and has the platform
// part remove them.
class FWRulesCreator
{
public:
    FWRulesCreator();
    ~FWRulesCreator();

    FWRulesCreator(const FWRulesCreator&) = delete;
    FWRulesCreator& operator=(const FWRulesCreator&) = delete;

    bool RemoveRules(const wxString& appPath, const wxString& name, const wxArrayString& rules);

    // Exposed for the rule parser's own checks.
    void ParseRules(const wxArrayString& rules, FirewallRuleSet& set);
    void AddRuleParam(const wxString& key, const wxString& value, firewall::FirewallRule& rule);

private:
    bool IsFirewallServiceRunning();
    bool RemoveFirewallRules(const FirewallRuleSet& set, const wxString& appPath);

    std::unique_ptr<FirewallImpl_mac> m_impl;
};

#pragma once

#include <wx/string.h>

#include <map>
#include <vector>

namespace firewall {

enum FirewallRuleParamName
{
    APP_PATH = 0,
    SERVICE_NAME = 1,
    FRIENDLY_NAME = 2,
    DESCRIPTION = 3,
    PROTOCOL = 4,
    DIRECTION = 5,
    ACTION = 6,
    LOCAL_ADDRS = 7,
    LOCAL_PORTS = 8,
    REMOTE_ADDRS = 9,
    REMOTE_PORTS = 10
};

// One parsed rule: at most one value per parameter.
using FirewallRule = std::map<FirewallRuleParamName, wxString>;

} // namespace firewall

// What is handed to the platform part for removal.
struct FirewallRuleSet
{
    wxString name;
    std::vector<firewall::FirewallRule> rules;
};

/*
 * Turns firewall rule texts into maps of parameter to value and hands the resulting set to the
 * platform part for removal. RemoveRules drives the steps: it asks whether the service runs,
 * ParseRules cuts each text at '|', AddRuleParam keeps the parameters it knows, and the filled set
 * goes to RemoveFirewallRules. The set lives for one call; the object itself holds just the
 * platform part.
 */
#include "files/FWRulesCreator.h"

#include "files/FileHelpers.h"
#include "files/FirewallImpl_mac.h"
#include "log/LogHelper.h"

#include <wx/tokenzr.h>

namespace {

struct ParamRow
{
    const char* name;
    firewall::FirewallRuleParamName param;
};

// AddRuleParam drops a name missing from this table without a report.
const ParamRow kParams[] = {
    {"app_path", firewall::APP_PATH},         {"service_name", firewall::SERVICE_NAME},
    {"friendly_name", firewall::FRIENDLY_NAME}, {"description", firewall::DESCRIPTION},
    {"protocol", firewall::PROTOCOL},         {"direction", firewall::DIRECTION},
    {"action", firewall::ACTION},             {"local_addrs", firewall::LOCAL_ADDRS},
    {"local_ports", firewall::LOCAL_PORTS},   {"remote_addrs", firewall::REMOTE_ADDRS},
    {"remote_ports", firewall::REMOTE_PORTS},
};

} // namespace

FWRulesCreator::FWRulesCreator() : m_impl(new FirewallImpl_mac(this)) {}

// Defined here because the header only declares FirewallImpl_mac, and unique_ptr needs the full
// type to delete it.
FWRulesCreator::~FWRulesCreator() = default;

bool FWRulesCreator::RemoveRules(const wxString& appPath, const wxString& name,
                                 const wxArrayString& rules)
{
    if (!IsFirewallServiceRunning())
    {
        LogFuncSimple().LogSimple("FWRulesCreator", wxLOG_Error, "Firewall Service is not running");
        return false;
    }
    FirewallRuleSet set;
    set.name = name;
    if (rules.empty())
    {
        LogFuncSimple().LogSimple("FWRulesCreator", wxLOG_Warning,
                                  "There is nothing to be removed from the firewall");
        return true;
    }
    ParseRules(rules, set);
    // Texts were given but none held a usable parameter: a failure, unlike the empty list above.
    if (set.rules.empty())
        return false;
    return RemoveFirewallRules(set, appPath);
}

void FWRulesCreator::ParseRules(const wxArrayString& rules, FirewallRuleSet& set)
{
    for (const wxString& text : rules)
    {
        if (text.empty())
            continue;
        firewall::FirewallRule rule;
        wxStringTokenizer params(text, "|", wxTOKEN_RET_EMPTY_ALL);
        while (params.HasMoreTokens())
        {
            // Both start empty on every turn: SplitKeyValue leaves them untouched for an empty
            // token, as between the bars of a||b, and AddRuleParam then skips the pair.
            wxString key, value;
            SplitKeyValue(params.GetNextToken(), '=', '"', key, value);
            AddRuleParam(key, value, rule);
        }
        if (!rule.empty())
            set.rules.push_back(rule);
    }
}

void FWRulesCreator::AddRuleParam(const wxString& key, const wxString& value,
                                  firewall::FirewallRule& rule)
{
    if (key.empty() || value.empty())
        return;
    for (const ParamRow& row : kParams)
    {
        if (key == row.name)
        {
            rule.emplace(row.param, value); // the first value stays
            return;
        }
    }
}

bool FWRulesCreator::IsFirewallServiceRunning()
{
    return m_impl->IsFirewallServiceRunning();
}

bool FWRulesCreator::RemoveFirewallRules(const FirewallRuleSet& set, const wxString& appPath)
{
    return m_impl->RemoveFirewallRules(set, appPath);
}

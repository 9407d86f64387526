/*
 * Answers both firewall requests with false after a traced error line, so
 * FWRulesCreator::RemoveRules stops at its service check and parses nothing.
 */
#include "files/FirewallImpl_mac.h"

#include "log/LogHelper.h"

bool FirewallImpl_mac::IsFirewallServiceRunning()
{
    LogFuncTracer tracer("Firewall OSX", wxLOG_Trace, "IsFirewallServiceRunning");
    tracer.Log(wxLOG_Error, "Not implemented");
    return false;
}

bool FirewallImpl_mac::RemoveFirewallRules(const FirewallRuleSet&, const wxString&)
{
    LogFuncTracer tracer("Firewall OSX", wxLOG_Trace, "RemoveFirewallRules");
    tracer.Log(wxLOG_Error, "Not implemented");
    return false;
}

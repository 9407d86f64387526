/*
 * Judges from local state alone whether the Internet looks reachable. ReadRoutingState collects
 * the interfaces that hold a default route from two /proc tables and reports kReachable when one
 * of them is also usable. GetReachabilityFlags calls it unless a replacement is stored in
 * g_source, which the mutex guards, and DiagnoseNetworkPassively turns the answer into a status.
 */
#include "platform/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

namespace platform {
namespace {

std::mutex g_sourceLock;
ReachabilitySource g_source;

std::set<std::string> UsableInterfaces()
{
    std::set<std::string> names;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return names;
    for (ifaddrs* it = list; it; it = it->ifa_next)
    {
        const unsigned flags = it->ifa_flags;
        // IFF_UP is the administrative state and IFF_RUNNING the working link, so an unplugged
        // interface can have the first without the second. An interface is listed once per
        // address; the set folds the repeats.
        if (it->ifa_name && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK))
            names.insert(it->ifa_name);
    }
    freeifaddrs(list);
    return names;
}

// Interfaces with an IPv4 default route (destination and mask 0).
bool ReadIpv4DefaultRoutes(std::set<std::string>& out)
{
    std::ifstream file("/proc/net/route");
    if (!file)
        return false;
    std::string line;
    std::getline(file, line); // header
    while (std::getline(file, line))
    {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask))
            continue;
        // The flags column is hexadecimal. In "eth0 00000000 0101A8C0 0003 0 0 100 00000000"
        // destination and mask are zero and 0x3 has the lowest bit set, so eth0 is added.
        const unsigned long routeFlags = std::stoul(flags, nullptr, 16);
        if (destination == "00000000" && mask == "00000000" && (routeFlags & 0x1 /* RTF_UP */))
            out.insert(iface);
    }
    return true;
}

// Interfaces with an IPv6 default route (::/0).
bool ReadIpv6DefaultRoutes(std::set<std::string>& out)
{
    std::ifstream file("/proc/net/ipv6_route");
    if (!file)
        return false;
    std::string line;
    while (std::getline(file, line))
    {
        std::istringstream fields(line);
        std::string destination, destLen, source, sourceLen, nextHop, metric, refcnt, use, flags, iface;
        if (!(fields >> destination >> destLen >> source >> sourceLen >> nextHop >> metric >> refcnt >> use >> flags >>
              iface))
            continue;
        const unsigned long routeFlags = std::stoul(flags, nullptr, 16);
        // The kernel can keep an unreachable ::/0 entry on lo, which leads nowhere.
        if (destination == std::string(32, '0') && destLen == "00" && (routeFlags & 0x1) && iface != "lo")
            out.insert(iface);
    }
    return true;
}

bool ReadRoutingState(unsigned& flags)
{
    flags = 0;
    std::set<std::string> routed;
    const bool v4 = ReadIpv4DefaultRoutes(routed);
    const bool v6 = ReadIpv6DefaultRoutes(routed);
    // One readable table is enough, since a kernel without IPv6 has no ipv6_route file.
    if (!v4 && !v6)
        return false;
    const std::set<std::string> usable = UsableInterfaces();
    for (const std::string& name : routed)
    {
        if (usable.count(name))
        {
            flags = kReachable;
            break;
        }
    }
    return true;
}

} // namespace

bool GetReachabilityFlags(unsigned& flags)
{
    // The source is copied under the lock and called after its release, so a slow reader blocks
    // nobody and a source may itself replace g_source without a deadlock.
    ReachabilitySource source;
    {
        std::lock_guard<std::mutex> lock(g_sourceLock);
        source = g_source;
    }
    return source ? source(flags) : ReadRoutingState(flags);
}

long NetworkStatusCode(NetworkStatus status)
{
    switch (status)
    {
    case NetworkStatus::NoError:
        return 0;
    case NetworkStatus::ConnectionUp:
        return -66559;
    case NetworkStatus::Indeterminate:
        return -66558;
    case NetworkStatus::ConnectionDown:
        return -66557;
    }
    return 0;
}

NetworkStatus DiagnoseNetworkPassively()
{
    unsigned flags = 0;
    if (!GetReachabilityFlags(flags))
        return NetworkStatus::Indeterminate;
    return (flags & kReachable) ? NetworkStatus::ConnectionUp : NetworkStatus::ConnectionDown;
}

void SetReachabilitySourceForTesting(ReachabilitySource source)
{
    std::lock_guard<std::mutex> lock(g_sourceLock);
    g_source = std::move(source);
}

} // namespace platform

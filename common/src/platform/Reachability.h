#pragma once

#include <functional>

namespace platform {

// Reachability flags in the bit positions the online test reads.
enum ReachabilityFlag : unsigned
{
    kReachable = 1u << 1,
    kConnectionRequired = 1u << 2,
    kConnectionOnTraffic = 1u << 3,
    kInterventionRequired = 1u << 4,
    kConnectionOnDemand = 1u << 5,
};

// Passive answer for "is the Internet reachable": a default route (IPv4 or IPv6) on
// an interface that is up, running and not loopback. No packet is sent. False when
// the routing state cannot be read.
bool GetReachabilityFlags(unsigned& flags);

// Network status of a passive diagnosis.
enum class NetworkStatus
{
    NoError,       // 0
    ConnectionUp,  // -66559
    Indeterminate, // -66558
    ConnectionDown // -66557
};

// The numeric form of a status, as the diagnosis logs it.
long NetworkStatusCode(NetworkStatus status);

// Diagnoses the network passively from the same routing state as the flags.
NetworkStatus DiagnoseNetworkPassively();

// Test-only: replaces the routing-state reader (nullptr restores the real one).
using ReachabilitySource = std::function<bool(unsigned& flags)>;
void SetReachabilitySourceForTesting(ReachabilitySource source);

} // namespace platform

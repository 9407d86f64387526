#pragma once

#include <string>

namespace platform {

// Memory available to new programs without swapping, in bytes (MemAvailable of
// /proc/meminfo: free memory plus what the page cache would give back); -1 when the
// system gives no figure.
long long GetAvailableMemoryBytes();

// The MemAvailable figure of a /proc/meminfo text, in bytes; -1 when absent.
long long ParseMemAvailable(const std::string& meminfo);

} // namespace platform

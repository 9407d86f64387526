/*
 * Reads the kernel's memory report as text and picks one figure out of it, with -1 for any
 * failure.
 */
#include "platform/SystemMemory.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

long long ParseMemAvailable(const std::string& meminfo)
{
    std::istringstream lines(meminfo);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.compare(0, 13, "MemAvailable:") != 0)
            continue;
        // 13 is the length of the label. strtoll skips the blanks and stops before the unit:
        // "MemAvailable: 2048 kB" gives 2048 * 1024 = 2097152.
        const char* start = line.c_str() + 13;
        char* end = nullptr;
        const long long kib = std::strtoll(start, &end, 10);
        if (end == start || kib < 0)
            return -1;
        return kib * 1024;
    }
    return -1;
}

long long GetAvailableMemoryBytes()
{
    std::ifstream in("/proc/meminfo");
    if (!in)
        return -1;
    std::ostringstream text;
    text << in.rdbuf();
    return ParseMemAvailable(text.str());
}

} // namespace platform

/*
 * Describes the system to the installer: a fixed Mac family and version for its checks, with the
 * real host's details in separate fields. GetOsIdentity reads the host once and hands out copies,
 * unless SetOsIdentity has put another identity in its place. One mutex guards that switch and the
 * first read.
 */
#include "platform/OsIdentity.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {
namespace {

std::mutex g_lock;
bool g_injected = false;
OsIdentity g_identity;

// A file that cannot be opened gives an empty string, which ReadHostOsIdentity takes as the cue to
// try the next path.
std::string ReadSmallFile(const char* path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str().substr(0, 65536);
}

} // namespace

OsIdentity MakeHostIdentity(const wxString& realDescription, int realMajor, int realMinor,
                            int realMicro)
{
    OsIdentity id;
    id.family = wxOS_MAC_OSX_DARWIN;
    // The version the installer's own checks compare against: the oldest release the
    // installer was built for is 10.7, so a Linux host answers a release well above it.
    id.majorVersion = 10;
    id.minorVersion = 15;
    id.microVersion = 0;
    id.realDescription = realDescription;
    id.realMajor = realMajor;
    id.realMinor = realMinor;
    id.realMicro = realMicro;
    return id;
}

std::string OsReleaseValue(const std::string& text, const std::string& key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        // The equals sign is part of the comparison, so the key VERSION does not match a
        // VERSION_ID= line. The first match wins.
        if (line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        const std::string raw = line.substr(key.size() + 1);
        if (raw.empty() || (raw[0] != '"' && raw[0] != '\''))
            return raw;
        // A quoted value: backslash escapes inside double quotes.
        std::string value;
        // Stops at the quote that opened the value and ignores what follows it.
        for (size_t i = 1; i < raw.size() && raw[i] != raw[0]; ++i)
        {
            if (raw[0] == '"' && raw[i] == '\\' && i + 1 < raw.size())
                ++i;
            value += raw[i];
        }
        return value;
    }
    return std::string();
}

OsIdentity ReadHostOsIdentity()
{
    utsname names = {};
    if (uname(&names) != 0)
        return MakeHostIdentity(wxString(), 0, 0, 0);
    // The release reads "6.1.0-18-amd64": the leading numbers are the version.
    int version[3] = {0, 0, 0};
    const char* at = names.release;
    // Each part is stored before the test for a dot, so "6.1-rc3" gives 6 and 1 and leaves the
    // third at 0.
    for (int& part : version)
    {
        char* end = nullptr;
        part = static_cast<int>(std::strtol(at, &end, 10));
        if (end == at || *end != '.')
            break;
        at = end + 1;
    }
    const wxString description = wxString::FromUTF8(names.sysname) + " " + wxString::FromUTF8(names.release) +
                                 " " + wxString::FromUTF8(names.machine);
    OsIdentity id = MakeHostIdentity(description, version[0], version[1], version[2]);
    const std::string machine = names.machine;
    // Finds names such as x86_64 and aarch64; s390x is 64-bit without saying so in its name.
    id.is64Bit = machine.find("64") != std::string::npos || machine == "s390x";
    std::string release = ReadSmallFile("/etc/os-release");
    if (release.empty())
        release = ReadSmallFile("/usr/lib/os-release");
    id.distribution = wxString::FromUTF8(OsReleaseValue(release, "PRETTY_NAME").c_str());
    return id;
}

OsIdentity GetOsIdentity()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_injected)
        return g_identity;
    // Filled on the first call that finds no injected identity and never changed after, so
    // ResetOsIdentity brings back the same host data without a new read.
    static const OsIdentity host = ReadHostOsIdentity();
    return host;
}

void SetOsIdentity(const OsIdentity& identity)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_identity = identity;
    g_injected = true;
}

void ResetOsIdentity()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_injected = false;
}

} // namespace platform

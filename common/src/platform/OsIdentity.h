#pragma once

#include <wx/platinfo.h>
#include <wx/string.h>

#include <string>

namespace platform {

// What the installer is told about the operating system. The installer's logic keeps
// its macOS branches, so on a supported Linux host the family is the macOS one; the
// real description and version are kept for logs and analytics.
struct OsIdentity
{
    wxOperatingSystemId family = wxOS_UNKNOWN;
    int majorVersion = 0; // version as the installer's checks see it
    int minorVersion = 0;
    int microVersion = 0;
    wxString realDescription; // e.g. "Linux 6.1.0-18-amd64 x86_64"
    int realMajor = 0;
    int realMinor = 0;
    int realMicro = 0;
    bool is64Bit = false;
    wxString distribution; // PRETTY_NAME of /etc/os-release, e.g. "Debian GNU/Linux 12 (bookworm)"
};

// The identity of this host (or the one injected for tests). Read once, from uname(2)
// and /etc/os-release; no program is run.
OsIdentity GetOsIdentity();

// Reads the host's identity now (GetOsIdentity keeps the first answer).
OsIdentity ReadHostOsIdentity();

// The identity this Linux host is reported as, from its real description and version.
OsIdentity MakeHostIdentity(const wxString& realDescription, int realMajor, int realMinor,
                            int realMicro);

// The value of one key of an os-release file's text (quotes and escapes removed);
// empty when the key is absent.
std::string OsReleaseValue(const std::string& text, const std::string& key);

// Replaces the answer of GetOsIdentity until ResetOsIdentity is called (tests).
void SetOsIdentity(const OsIdentity& identity);
void ResetOsIdentity();

} // namespace platform

#include "platform/OsIdentity.h"

#include <wx/thread.h>
#include <wx/utils.h>

namespace platform {
namespace {

wxCriticalSection& IdentityLock()
{
    static wxCriticalSection lock;
    return lock;
}

bool g_injected = false;
OsIdentity g_identity;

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

OsIdentity GetOsIdentity()
{
    {
        wxCriticalSectionLocker lock(IdentityLock());
        if (g_injected)
            return g_identity;
    }
    int major = 0, minor = 0, micro = 0;
    wxGetOsVersion(&major, &minor, &micro);
    return MakeHostIdentity(wxGetOsDescription(), major, minor, micro);
}

void SetOsIdentity(const OsIdentity& identity)
{
    wxCriticalSectionLocker lock(IdentityLock());
    g_identity = identity;
    g_injected = true;
}

void ResetOsIdentity()
{
    wxCriticalSectionLocker lock(IdentityLock());
    g_injected = false;
}

} // namespace platform

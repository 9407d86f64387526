/*
 * Prepares download destinations and forwards the work to a platform manager made in the
 * constructor; the methods that use that manager test it for null first. Both download calls run
 * CreateDestinationPath before they reach the manager. Initialize and Terminate are static and
 * find the object through CommonSingleton. The online check stands apart and works from the
 * platform's reachability flags alone.
 */
#include "connection/ConnectionManager.h"

#include "base/CommonSingleton.h"
#include "log/LogHelper.h"
#include "connection/IConnectionListener.h"
#include "connection/IConnectionManager.h"
#include "platform/Reachability.h"

#include <wx/filefn.h>
#include <wx/filename.h>

ConnectionManager::ConnectionManager() : m_manager(CreatePlatformConnectionManager())
{
}

ConnectionManager::~ConnectionManager()
{
    // Whatever the manager calls while it goes finds no manager.
    m_manager.reset();
}

bool ConnectionManager::Initialize()
{
    LogFuncTracer tracer("ConnectionManager", wxLOG_Trace, "Initialize");
    ConnectionManager* self = CommonSingleton<ConnectionManager>::Instance();
    if (!self || !self->m_manager)
        return false;
    const ConnectionResult result = self->m_manager->Initialize();
    // A repeated call counts as success.
    return result == CM_OK || result == CM_ALREADY_INITIALIZED;
}

void ConnectionManager::SetForceReconnect(bool on)
{
    if (m_manager)
        m_manager->SetForceReconnect(on);
}

void ConnectionManager::Terminate()
{
    ConnectionManager* self = CommonSingleton<ConnectionManager>::Instance();
    // Also when idle: the last download's finished worker is joined here.
    if (self && self->m_manager)
        self->m_manager->CancelAndWait();
}

bool ConnectionManager::CreateDestinationPath(const wxString& destination)
{
    LogFuncTracer tracer("ConnectionManager", wxLOG_Trace, __FILE__, "CreateDestinationPath", __LINE__);
    LogFuncSimple log;
    const wxFileName file(destination, wxPATH_NATIVE);
    // A destination that ends in a separator, such as "/x/y/", names a folder and no file, so it
    // is refused.
    if (!file.IsOk() || file.GetFullName().empty())
    {
        log.LogSimple("ConnectionManager", wxLOG_Error, "Wrong file name: %s", destination);
        return false;
    }
    const wxString folder = file.GetPath(wxPATH_GET_VOLUME);
    // A bare file name has an empty folder part and needs nothing made. Otherwise missing parent
    // folders are created too.
    if (!folder.empty() && !wxFileName::DirExists(folder) &&
        !wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL))
    {
        log.LogSimple("ConnectionManager", wxLOG_Error, "Can't create path for download: %s", folder);
        return false;
    }
    // Without NO_FOLLOW a link would be judged by its target, and a dangling one would go
    // unnoticed. Removing a link leaves its target alone.
    if (wxFileName::Exists(destination, wxFILE_EXISTS_REGULAR | wxFILE_EXISTS_SYMLINK | wxFILE_EXISTS_NO_FOLLOW))
    {
        log.LogSimple("ConnectionManager", wxLOG_Info, "file '%s' exists removing it...", destination);
        wxRemoveFile(destination);
    }
    return true;
}

ConnectionResult ConnectionManager::DownloadFile(const wxString& url, const wxString& destination,
                                                 IConnectionListener* listener, uint64_t progressStep)
{
    // A destination that cannot be prepared is also reported as CM_BAD_URL.
    if (!CreateDestinationPath(destination))
        return CM_BAD_URL;
    if (!m_manager)
        return CM_NOT_INITIALIZED;
    // A null listener is not passed on, so it does not clear one set earlier.
    if (listener)
        m_manager->SetListener(listener);
    return m_manager->DownloadFile(url, destination, progressStep, true);
}

ConnectionResult ConnectionManager::DownloadFileSync(const wxString& url, const wxString& destination)
{
    if (!CreateDestinationPath(destination))
        return CM_BAD_URL;
    if (!m_manager)
        return CM_NOT_INITIALIZED;
    return m_manager->DownloadFile(url, destination, 0, false);
}

ConnectionResult ConnectionManager::CancelDownload()
{
    // Counted before the test, so requests made while nothing is downloading count as well.
    ++m_cancelRequests;
    if (!m_manager || !m_manager->IsDownloading())
        return CM_OK;
    return m_manager->CancelDownload();
}

// The host plays no part, so the answer is the same for each name.
bool ConnectionManager::IsOnline(const wxString& /*host*/)
{
    LogFuncSimple log;
    const char* const module = "InternetCheckConnection";
    unsigned flags = 0;
    if (!platform::GetReachabilityFlags(flags))
    {
        log.LogSimple(module, wxLOG_Error, "ConnectionManager::IsOnline: Cannot determine connection status");
        return false;
    }
    if (!(flags & platform::kReachable))
    {
        log.LogSimple(module, wxLOG_Error, "ConnectionManager::IsOnline: Target host is not reachable");
        return false;
    }
    if (!(flags & platform::kConnectionRequired))
    {
        log.LogSimple(module, wxLOG_Info,
                      "ConnectionManager::IsOnline: Target host is reachable and no connection is required");
        return true;
    }
    // A connection still has to be made here. It counts as online only if traffic or demand can
    // start it and no user action is needed: on-demand alone gives true, on-demand with
    // intervention gives false.
    if (!(flags & (platform::kConnectionOnTraffic | platform::kConnectionOnDemand)) ||
        (flags & platform::kInterventionRequired))
    {
        log.LogSimple(module, wxLOG_Error, "ConnectionManager::IsOnline: Cannot determine connection status");
        return false;
    }
    log.LogSimple(module, wxLOG_Info, "ConnectionManager::IsOnline: Connection is on-demand");
    return true;
}

bool ConnectionManager::IsHostOnline(const wxString& host)
{
    return IsOnline(host);
}

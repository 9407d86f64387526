#pragma once

#include "connection/ConnectionResult.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>

class IConnectionListener;
class IConnectionManager;

// Process-wide network facade (the instance type of CommonSingleton<ConnectionManager>).
class ConnectionManager
{
public:
    ConnectionManager();
    ~ConnectionManager();

    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    static bool Initialize();
    void SetForceReconnect(bool on);
    // Cancels a running download and waits for its end; an ended download's worker
    // thread is joined (the exit hook calls this while the toolkit still runs).
    static void Terminate();

    ConnectionResult DownloadFile(const wxString& url, const wxString& destination,
                                  IConnectionListener* listener, uint64_t progressStep);
    ConnectionResult DownloadFileSync(const wxString& url, const wxString& destination);
    ConnectionResult CancelDownload();
    // How many cancel requests callers made, for tests of the callers' own guards.
    unsigned CancelRequestCount() const { return m_cancelRequests; }
    IConnectionManager* GetManager() const { return m_manager.get(); }
    bool CreateDestinationPath(const wxString& destination);

    static bool IsOnline(const wxString& host);
    bool IsHostOnline(const wxString& host);

private:
    std::unique_ptr<IConnectionManager> m_manager;
    unsigned m_cancelRequests = 0;
};

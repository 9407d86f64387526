#pragma once

#include "connection/ConnectionResult.h"

#include <wx/string.h>

#include <cstdint>

class IConnectionListener;

// The platform's network manager as the facade and the listeners see it.
class IConnectionManager
{
public:
    virtual ConnectionResult Initialize() = 0;
    virtual void SetForceReconnect(bool on) = 0;
    virtual ConnectionResult Reserved() = 0;
    virtual ConnectionResult ConnectUsingProxy(const wxString& url, bool asynchronous) = 0;
    virtual ConnectionResult DownloadFile(const wxString& url, const wxString& destination,
                                          uint64_t progressStep, bool asynchronous) = 0;
    virtual ConnectionResult CancelDownload() = 0;
    virtual bool IsDownloading() = 0;
    virtual void NotifyConnect(ConnectionEventType type, ConnectionResult status) = 0;
    virtual void SetListener(IConnectionListener* listener) = 0;
    virtual void RemoveListener(IConnectionListener* listener) = 0;
    virtual ~IConnectionManager() = default;

    // The exit form of a cancel: stops a running download at once and waits until
    // its thread has ended (queued requests are never handled once the event loop
    // is gone).
    virtual void CancelAndWait() = 0;
};

// Creates the platform's manager (null when it cannot be made).
IConnectionManager* CreatePlatformConnectionManager();

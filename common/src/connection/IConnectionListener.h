#pragma once

#include "connection/ConnectionResult.h"

#include <cstdint>

class IConnectionManager;

// Receives download events on the main thread.
class IConnectionListener
{
public:
    virtual void OnConnecting(ConnectionEventType type, ConnectionResult status) = 0;
    virtual void OnDownloading(ConnectionEventType type, uint64_t current, uint64_t total,
                               ConnectionResult aStatus) = 0;
    virtual ~IConnectionListener();

    // Registers with a manager (leaving the previous one).
    void AddManager(IConnectionManager* manager);

protected:
    IConnectionManager* m_manager = nullptr;
};

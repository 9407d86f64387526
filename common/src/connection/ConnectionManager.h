#pragma once

// Stand-in for the connection manager facade; the network work replaces it.
class ConnectionManager
{
public:
    // Always succeeds: nothing to set up yet.
    static bool Initialize();
    void SetForceReconnect(bool on) { m_forceReconnect = on; }
    // Cancels a running download and waits for it. Nothing runs yet.
    static void Terminate();

private:
    bool m_forceReconnect = false;
};

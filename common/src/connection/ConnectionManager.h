#pragma once

// Stand-in for the connection manager facade; the network work replaces it.
class ConnectionManager
{
public:
    // Cancels a running download and waits for it. Nothing runs yet.
    static void Terminate();
};

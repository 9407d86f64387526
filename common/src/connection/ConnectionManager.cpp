#include "connection/ConnectionManager.h"

bool ConnectionManager::Initialize()
{
    return true;
}

void ConnectionManager::Terminate()
{
}

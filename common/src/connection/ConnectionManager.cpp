#include "connection/ConnectionManager.h"

void ConnectionManager::Terminate()
{
}

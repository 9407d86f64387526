/*
 * Keeps a listener and its manager pointing at each other: registering leaves the previous manager
 * first, and destruction unregisters the listener from the manager it joined.
 */
#include "connection/IConnectionListener.h"

#include "connection/IConnectionManager.h"

IConnectionListener::~IConnectionListener()
{
    if (m_manager)
        m_manager->RemoveListener(this);
}

void IConnectionListener::AddManager(IConnectionManager* manager)
{
    if (!manager || manager == m_manager)
        return;
    if (m_manager)
    {
        m_manager->RemoveListener(this);
        m_manager = nullptr;
    }
    m_manager = manager;
    m_manager->SetListener(this);
}

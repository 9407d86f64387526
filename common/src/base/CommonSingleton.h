#pragma once

#include <wx/thread.h>

#include <atomic>
#include <cstdlib>

// Lazily created process-wide instance of T, destroyed at process exit (or earlier
// through Destroy). The pointer is published only once the instance is complete, so
// a reader that sees it without the lock also sees a fully built object.
template <typename T>
class CommonSingleton
{
public:
    static T* Instance()
    {
        T* instance = m_instance.load(std::memory_order_acquire);
        if (instance)
            return instance;
        wxCriticalSectionLocker lock(m_lock);
        instance = m_instance.load(std::memory_order_relaxed);
        if (!instance)
        {
            instance = CreateInstance();
            m_instance.store(instance, std::memory_order_release);
            std::atexit(&CommonSingleton::Destroy);
        }
        return instance;
    }

    static T* CreateInstance() { return new T(); }

    static void Destroy()
    {
        if (!m_instance.load(std::memory_order_acquire))
            return;
        wxCriticalSectionLocker lock(m_lock);
        // Unpublish first: nobody may pick up an instance that is being torn down.
        T* instance = m_instance.exchange(nullptr, std::memory_order_acq_rel);
        DestroyInstance(instance);
    }

    static void DestroyInstance(T* instance) { delete instance; }

private:
    CommonSingleton() = delete;

    static std::atomic<T*> m_instance;
    static wxCriticalSection m_lock;
};

template <typename T>
std::atomic<T*> CommonSingleton<T>::m_instance{nullptr};

template <typename T>
wxCriticalSection CommonSingleton<T>::m_lock;

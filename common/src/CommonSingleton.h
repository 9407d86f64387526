#pragma once

#include <wx/thread.h>

// Stand-in: lazily created process-wide instance; the install-record work replaces it
// with the safely published form.
template <typename T>
class CommonSingleton
{
public:
    static T* Get()
    {
        wxCriticalSectionLocker lock(Lock());
        if (!Instance())
            Instance() = new T();
        return Instance();
    }

    static void Destroy()
    {
        wxCriticalSectionLocker lock(Lock());
        delete Instance();
        Instance() = nullptr;
    }

private:
    static wxCriticalSection& Lock()
    {
        static wxCriticalSection lock;
        return lock;
    }
    static T*& Instance()
    {
        static T* instance = nullptr;
        return instance;
    }
};

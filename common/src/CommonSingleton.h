#pragma once

#include <wx/thread.h>

// Stand-in: lazily created process-wide instance; the install-record work replaces it
// with the safely published form.
template <typename T>
class CommonSingleton
{
public:
    static T* Instance()
    {
        wxCriticalSectionLocker lock(Lock());
        if (!Slot())
            Slot() = new T();
        return Slot();
    }

    static T* Get() { return Instance(); }

    static void Destroy()
    {
        wxCriticalSectionLocker lock(Lock());
        delete Slot();
        Slot() = nullptr;
    }

private:
    static wxCriticalSection& Lock()
    {
        static wxCriticalSection lock;
        return lock;
    }
    static T*& Slot()
    {
        static T* instance = nullptr;
        return instance;
    }
};

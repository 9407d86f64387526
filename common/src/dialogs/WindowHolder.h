#pragma once

#include <wx/window.h>

#include <memory>

// Top-level windows are never deleted outright: events for them may still be queued,
// or the window may be inside one of its own handlers. Destroy hides it now and lets
// the toolkit delete it once it is safe.
struct WindowDestroyer
{
    void operator()(wxWindow* window) const
    {
        window->Hide();
        window->Destroy();
    }
};

template <class Window>
using WindowHolder = std::unique_ptr<Window, WindowDestroyer>;

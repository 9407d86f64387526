#pragma once

#include "TestEnvironment.h"
#include "WxTestSupport.h"

#include <wx/colour.h>
#include <wx/dialog.h>

#include <functional>
#include <string>

// A themed look with values that differ from every fallback, so a test can tell
// configured values from system ones.
extern const char* const kThemeIni;

// Each test gets its own bundle (pinned as the main bundle), the theme loaded as the
// configuration, its two banner images and the names the About box shows.
class DialogTest : public tessel_test::TesselTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Resources() const { return m_bundle + "/Contents/Resources"; }
    // Replaces the loaded configuration.
    bool LoadIni(const std::string& text);
    // Writes a solid PNG of the size under the resources folder; returns its path.
    std::string WritePng(const std::string& relativePath, int width, int height,
                         const wxColour& colour = *wxBLUE);

private:
    std::string m_bundle;
};

// Result of RunModal when the watchdog had to end the dialog.
constexpr int kWatchdogCode = -4242;

// Shows the dialog modally for real (the test main's answerer is told to let it
// run). during() runs once the modal loop is up and should end the dialog, for
// example by a click; the watchdog ends it after watchdogMs and fails the test.
int RunModal(wxDialog* dialog, const std::function<void()>& during, int watchdogMs = 5000);

// The same for code that makes the dialog modal itself: body runs (and should show
// the dialog modally), during() once the dialog's modal loop is up.
void WhileModal(wxDialog* dialog, const std::function<void()>& during,
                const std::function<void()>& body, int watchdogMs = 5000);

// Mouse events sent straight to a window's handlers, at its centre unless given.
void SendMouse(wxWindow* window, wxEventType type, const wxPoint& where = wxPoint(-1, -1));
void SendClick(wxWindow* window);

// A click with the real pointer (XTest) at the window's centre, the events
// processed before it returns.
void PointerClick(wxWindow* window);
// The same click, left waiting in the queue: no events are processed.
void QueuePointerClick(wxWindow* window);

// Claims the X screen's compositing-manager selection for its lifetime, so the
// toolkit sees a composited screen and offers transparent window backgrounds.
class ScopedCompositingManager
{
public:
    ScopedCompositingManager();
    ~ScopedCompositingManager();

private:
    unsigned long m_window;
};

// Sends the close-box request to a top-level window, as the window manager would.
void CloseBox(wxWindow* window);

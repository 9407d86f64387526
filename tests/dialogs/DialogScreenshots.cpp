// Renders every dialog kind with the bundle's shipped configuration and saves one
// PNG per kind: dialog_screenshots <output folder>. Run it under a virtual X server
// (tests/support/xvfb-run-test). Prints any layout problem it finds.
#include "LayoutCheck.h"
#include "ShippedDialogs.h"
#include "WxTestSupport.h"

#include "config/ApplicationConfig.h"
#include "dialogs/DialogPlainButton.h"
#include "dialogs/QenGenericDialog.h"
#include "platform/MainBundle.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <cstdio>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

class ScreenshotApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

// Reads the window's area of the screen from the X server itself (the toolkit's
// screen device context keeps showing the first picture it took).
bool Capture(wxWindow* window, const wxString& path)
{
    Display* display = wxGetX11Display();
    XSync(display, False);
    const wxRect rect = window->GetScreenRect();
    XImage* shot = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, rect.width,
                             rect.height, AllPlanes, ZPixmap);
    if (!shot)
        return false;
    wxImage image(rect.width, rect.height);
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x)
        {
            const unsigned long pixel = XGetPixel(shot, x, y);
            image.SetRGB(x, y, (pixel & shot->red_mask) >> 16, (pixel & shot->green_mask) >> 8,
                         pixel & shot->blue_mask);
        }
    XDestroyImage(shot);
    return image.SaveFile(path, wxBITMAP_TYPE_PNG);
}

int Report(wxWindow* window, const std::string& name)
{
    int problems = 0;
    for (const std::string& problem : LayoutProblems(window))
    {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), problem.c_str());
        ++problems;
    }
    return problems;
}

// Photographs the About box when the dialog opens it, then closes it.
class AboutPhotographer : public wxModalDialogHook
{
public:
    explicit AboutPhotographer(const wxString& path) : m_path(path) { Register(); }
    ~AboutPhotographer() override { Unregister(); }
    bool Saved() const { return m_saved; }

protected:
    int Enter(wxDialog* dialog) override
    {
        m_timer.Bind(wxEVT_TIMER, [this, dialog](wxTimerEvent&) {
            if (!dialog->IsModal())
                return;
            m_timer.Stop();
            tessel_test::PumpEvents(200);
            m_saved = Capture(dialog, m_path);
            dialog->EndModal(wxID_OK);
        });
        m_timer.Start(50);
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    wxString m_path;
    wxTimer m_timer;
    bool m_saved = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    wxApp::SetInstance(new ScreenshotApp());
    if (!wxEntryStart(argc, argv))
    {
        std::fprintf(stderr, "cannot initialise the toolkit (run under xvfb-run)\n");
        return 2;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr());
    wxLog::SetLogLevel(wxLOG_Warning);
    int status = 0;
    {
        const wxString out = wxFileName::DirName(wxString::FromUTF8(argv[1])).GetPath();
        wxFileName::Mkdir(out, 0755, wxPATH_MKDIR_FULL);
        if (!LoadShippedConfiguration(TESSEL_BUNDLE_DIR))
        {
            std::fprintf(stderr, "cannot load the configuration: %s\n",
                         ApplicationConfig::GetLastError().utf8_str().data());
            status = 1;
        }
        for (const ShippedDialog& kind : ShippedDialogKinds(platform::GetMainBundleResourcesDir()))
        {
            if (status)
                break;
            wxDialog* dialog = kind.make();
            dialog->Show();
            // Questions and notices open modally with their first button focused.
            QenGenericDialog* themed = wxDynamicCast(dialog, QenGenericDialog);
            if (themed && kind.name.rfind("progress", 0) != 0)
                if (wxWindow* first = themed->GetLeftButton() ? themed->GetLeftButton()
                                                              : themed->GetRightButton())
                    first->SetFocus();
            tessel_test::PumpEvents(300);
            const wxString path = out + "/" + kind.name + ".png";
            if (!Capture(dialog, path))
                status = 1;
            status |= Report(dialog, kind.name) ? 1 : 0;
            std::printf("%s\n", path.utf8_str().data());

            if (kind.name == "message-question")
            {
                AboutPhotographer about(out + "/about.png");
                wxCommandEvent shiftA(wxEVT_MENU, ID_SHOW_ABOUT);
                dialog->GetEventHandler()->ProcessEvent(shiftA);
                if (!about.Saved())
                    status = 1;
                std::printf("%s\n", (out + "/about.png").utf8_str().data());
            }
            dialog->Destroy();
            tessel_test::PumpEvents(200);
        }
        ApplicationConfig::Destroy();
    }
    wxEntryCleanup();
    return status;
}

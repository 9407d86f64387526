#include "DialogTestSupport.h"

#include "config/ApplicationConfig.h"
#include "platform/MainBundle.h"

#include <wx/image.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <filesystem>

#include <X11/Xlib.h>

const char* const kThemeIni = R"([vendor]
vendor_name=Tessel Test Vendor

[assets]
assets_dir=images

[assets/font]
font_name=DejaVu Sans
font_size=10

[assets/banner]
margin_top_bottom=12
background_color=#203040
text_color=#F0E0D0
image_top_left=left.png
image_top_right=right.png

[assets/banner/font]
font_size=16
font_weight=BOLD

[assets/content]
background_color=#FAFAF0
text_color=#102030

[assets/content/font]
font_size=11

[assets/content/eula/font]
font_name=DejaVu Sans Mono
font_size=9

[assets/progress/font]
font_size=12

[assets/button/left]
background_color=#11AA22
background_color_clicked=#118822
text_color=#FFFFFE
text_color_clicked=#EEEEEF

[assets/button/right]
background_color=#AA1122
background_color_clicked=#881122
text_color=#FFFFFD
text_color_clicked=#EEEEED

[bootstrap]

[packages]
)";

void DialogTest::SetUp()
{
    TesselTest::SetUp();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler());
    ApplicationConfig::Destroy();
    m_bundle = Env().Root() + "/Test.app";
    std::filesystem::create_directories(m_bundle + "/Contents/Resources/cfg");
    std::filesystem::create_directories(m_bundle + "/Contents/MacOS");
    ASSERT_TRUE(platform::PinMainBundleRoot(m_bundle));
    ASSERT_TRUE(LoadIni(kThemeIni)) << ApplicationConfig::GetLastError().utf8_str().data();
    WritePng("images/left.png", 60, 40, *wxRED);
    WritePng("images/right.png", 50, 30, *wxGREEN);
    ApplicationConfig::SetAppName("Tessel Installer");
    ApplicationConfig::SetVersion(0, 6, 5);
}

void DialogTest::TearDown()
{
    tessel_test::PumpEvents(10);
    ApplicationConfig::Destroy();
    TesselTest::TearDown();
}

bool DialogTest::LoadIni(const std::string& text)
{
    if (!tessel_test::WriteFile(Resources() + "/cfg/bootstrap.ini", text))
        return false;
    return ApplicationConfig::SetAndCheckConfigFile("cfg/bootstrap.ini", wxArrayString(), false);
}

std::string DialogTest::WritePng(const std::string& relativePath, int width, int height,
                                 const wxColour& colour)
{
    const std::string path = Resources() + "/" + relativePath;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), colour.Red(), colour.Green(), colour.Blue());
    EXPECT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
    return path;
}

void WhileModal(wxDialog* dialog, const std::function<void()>& during,
                const std::function<void()>& body, int watchdogMs)
{
    tessel_test::ModalDialogAnswerer live(wxID_CANCEL);
    live.QueueAnswer(wxID_NONE);

    bool started = false;
    wxTimer starter;
    starter.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (started || !dialog->IsModal())
            return;
        started = true;
        starter.Stop();
        during();
    });
    starter.Start(10);

    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog->IsModal())
        {
            ADD_FAILURE() << "the dialog was still modal after " << watchdogMs << " ms";
            dialog->EndModal(kWatchdogCode);
        }
    });
    watchdog.StartOnce(watchdogMs);

    body();
    starter.Stop();
    watchdog.Stop();
    EXPECT_TRUE(started) << "the modal loop never ran";
}

int RunModal(wxDialog* dialog, const std::function<void()>& during, int watchdogMs)
{
    int result = wxID_NONE;
    WhileModal(dialog, during, [&] { result = dialog->ShowModal(); }, watchdogMs);
    return result;
}

void SendMouse(wxWindow* window, wxEventType type, const wxPoint& where)
{
    wxMouseEvent event(type);
    const wxSize size = window->GetClientSize();
    event.SetPosition(where == wxPoint(-1, -1) ? wxPoint(size.x / 2, size.y / 2) : where);
    event.SetEventObject(window);
    event.SetId(window->GetId());
    window->GetEventHandler()->ProcessEvent(event);
}

void SendClick(wxWindow* window)
{
    SendMouse(window, wxEVT_LEFT_DOWN);
    SendMouse(window, wxEVT_LEFT_UP);
}

namespace {

wxLongLong g_lastClick = 0;

// Moves the real pointer onto the window's centre, arriving from outside it: a
// window mapped under a resting pointer gets no enter event, and the toolkit then
// ignores the press. Waits out the double-click time after the last click, since
// the toolkit reports a second quick press as a double click instead.
void PointAt(wxUIActionSimulator& pointer, wxWindow* window)
{
    const wxLongLong since = wxGetLocalTimeMillis() - g_lastClick;
    if (since < 600)
        tessel_test::PumpEvents(static_cast<int>(600 - since.GetValue()));
    const wxSize size = window->GetClientSize();
    pointer.MouseMove(window->GetScreenRect().GetTopLeft() - wxPoint(15, 15));
    tessel_test::PumpEvents(20);
    pointer.MouseMove(window->ClientToScreen(wxPoint(size.x / 2, size.y / 2)));
    tessel_test::PumpEvents(30);
}

} // namespace

void PointerClick(wxWindow* window)
{
    wxUIActionSimulator pointer;
    PointAt(pointer, window);
    pointer.MouseDown();
    tessel_test::PumpEvents(30);
    pointer.MouseUp();
    g_lastClick = wxGetLocalTimeMillis();
    tessel_test::PumpEvents(30);
}

void QueuePointerClick(wxWindow* window)
{
    wxUIActionSimulator pointer;
    PointAt(pointer, window);
    pointer.MouseClick();
    g_lastClick = wxGetLocalTimeMillis();
    // Hand the fake events to the X server and wait until it has dealt with them,
    // so they are waiting on the connection; the toolkit reads nothing here.
    XSync(wxGetX11Display(), False);
    wxMilliSleep(50);
}

void CloseBox(wxWindow* window)
{
    window->Close();
}

ScopedCompositingManager::ScopedCompositingManager()
{
    Display* display = wxGetX11Display();
    m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False), m_window, CurrentTime);
    XSync(display, False);
    // The toolkit learns of the new owner through an event.
    tessel_test::PumpEvents(100);
}

ScopedCompositingManager::~ScopedCompositingManager()
{
    Display* display = wxGetX11Display();
    XDestroyWindow(display, m_window);
    XSync(display, False);
    tessel_test::PumpEvents(50);
}

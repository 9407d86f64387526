// The demo target application: says that it runs, leaves a note where the demo asks
// for one, and with a display shows a small window for a few seconds.
#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>

namespace {

void WriteLaunchNote(int argc, char** argv)
{
    const char* note = std::getenv("TESSEL_DEMO_LAUNCH_NOTE");
    if (!note || !*note)
        return;
    if (FILE* file = std::fopen(note, "a"))
    {
        std::fprintf(file, "%s", argv[0]);
        for (int i = 1; i < argc; ++i)
            std::fprintf(file, " %s", argv[i]);
        std::fprintf(file, "\n");
        std::fclose(file);
    }
}

} // namespace

// Outside the anonymous namespace: the toolkit's macro gives it an accessor with
// external linkage, which would otherwise be an unused internal function.
class DemoApp : public wxApp
{
public:
    bool OnInit() override
    {
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "Tessel Tool", wxDefaultPosition, wxSize(420, 160));
        new wxStaticText(frame, wxID_ANY, "Tessel Tool is installed and running.\n\nThis window closes by itself.",
                         wxPoint(20, 20));
        frame->Show();
        m_timer.Bind(wxEVT_TIMER, [frame](wxTimerEvent&) { frame->Close(); });
        m_timer.StartOnce(8000);
        return true;
    }

private:
    wxTimer m_timer;
};

wxIMPLEMENT_APP_NO_MAIN(DemoApp);

int main(int argc, char** argv)
{
    std::printf("Tessel Tool (demo) is running\n");
    std::fflush(stdout);
    WriteLaunchNote(argc, argv);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || std::getenv("TESSEL_DEMO_NO_WINDOW"))
        return 0;
    return wxEntry(argc, argv);
}

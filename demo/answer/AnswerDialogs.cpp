// Loaded into the installer with LD_PRELOAD for unattended demo runs and the
// end-to-end tests: every modal dialog is answered "Yes" without being shown, and what
// it said is appended to the file named by TESSEL_ANSWER_LOG. TESSEL_ANSWER=no answers
// "No" instead. The installer itself knows nothing of this. For the tests: a dialog
// whose text holds TESSEL_ANSWER_NO is answered "No"; TESSEL_ANSWER_CANCEL_PROGRESS=N
// presses Cancel in the N-th progress dialog, TESSEL_ANSWER_HOLD_PROGRESS=N holds the
// run there (to be killed).
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

void CollectTexts(wxWindow* window, std::string& out)
{
    for (wxWindow* child : window->GetChildren())
    {
        if (wxStaticText* text = dynamic_cast<wxStaticText*>(child))
            out += " | " + std::string(text->GetLabel().utf8_str().data());
        CollectTexts(child, out);
    }
}

void Note(const char* text)
{
    const char* log = std::getenv("TESSEL_ANSWER_LOG");
    if (FILE* file = log && *log ? std::fopen(log, "a") : nullptr)
    {
        std::fprintf(file, "%s\n", text);
        std::fclose(file);
    }
}

bool Holds(const std::string& text, const char* variable)
{
    const char* wanted = std::getenv(variable);
    return wanted && *wanted && text.find(wanted) != std::string::npos;
}

// Presses Cancel in (or holds at) the N-th progress dialog shown: a dialog that is not
// modal.
class CancelProgress : public wxEventFilter
{
public:
    CancelProgress()
    {
        const char* cancel = std::getenv("TESSEL_ANSWER_CANCEL_PROGRESS");
        const char* hold = std::getenv("TESSEL_ANSWER_HOLD_PROGRESS");
        m_wanted = cancel ? std::atoi(cancel) : 0;
        if (m_wanted <= 0 && hold)
        {
            m_wanted = std::atoi(hold);
            m_hold = true;
        }
        if (m_wanted > 0)
            wxEvtHandler::AddFilter(this);
    }

    int FilterEvent(wxEvent& event) override
    {
        wxDialog* dialog = dynamic_cast<wxDialog*>(event.GetEventObject());
        if (m_wanted <= 0 || event.GetEventType() != wxEVT_SHOW || !dialog || !dialog->IsShown() ||
            dialog->IsModal())
            return Event_Skip;
        if (--m_wanted > 0)
            return Event_Skip;
        wxWindow* cancel = dialog->FindWindow(wxID_CANCEL);
        if (m_hold)
        {
            Note("holding in a progress dialog");
            for (;;)
                ::pause();
        }
        if (!cancel)
            return Event_Skip;
        std::fprintf(stderr, "pressing Cancel in a progress dialog\n");
        wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
        click.SetEventObject(cancel);
        dialog->ProcessWindowEvent(click);
        return Event_Skip;
    }

private:
    int m_wanted = 0;
    bool m_hold = false;
};

CancelProgress s_cancel;

class AnswerYes : public wxModalDialogHook
{
public:
    AnswerYes() { Register(); }

protected:
    int Enter(wxDialog* dialog) override
    {
        std::string text;
        if (wxMessageDialogBase* box = dynamic_cast<wxMessageDialogBase*>(dialog))
            text = " | " + std::string(box->GetMessage().utf8_str().data());
        CollectTexts(dialog, text);
        for (char& c : text)
            if (c == '\n')
                c = ' ';
        const char* log = std::getenv("TESSEL_ANSWER_LOG");
        if (FILE* file = log && *log ? std::fopen(log, "a") : nullptr)
        {
            std::fprintf(file, "%s%s\n", dialog->GetTitle().utf8_str().data(), text.c_str());
            std::fclose(file);
        }
        const char* answer = std::getenv("TESSEL_ANSWER");
        const bool no = (answer && std::string(answer) == "no") || Holds(text, "TESSEL_ANSWER_NO");
        std::fprintf(stderr, "answered %s: %s%s\n", no ? "No" : "Yes", dialog->GetTitle().utf8_str().data(),
                     text.c_str());
        return no ? wxID_NO : wxID_YES;
    }
    void Exit(wxDialog*) override {}
};

AnswerYes s_answer;

} // namespace

// Loaded into the installer with LD_PRELOAD for unattended demo runs and the
// end-to-end test: every modal dialog is answered "Yes" without being shown, and what
// it said is appended to the file named by TESSEL_ANSWER_LOG. TESSEL_ANSWER=no answers
// "No" instead. The installer itself knows nothing of this.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
        const bool no = answer && std::string(answer) == "no";
        std::fprintf(stderr, "answered %s: %s%s\n", no ? "No" : "Yes", dialog->GetTitle().utf8_str().data(),
                     text.c_str());
        return no ? wxID_NO : wxID_YES;
    }
    void Exit(wxDialog*) override {}
};

AnswerYes s_answer;

} // namespace

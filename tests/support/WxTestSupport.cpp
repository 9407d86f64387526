/*
 * Lets tests drive wx code with no user present: assertions become test failures, event loops run
 * for a limited time, modal dialogs get scripted answers and log lines are kept for checking. The
 * toolkit calls ModalDialogAnswerer::Enter before a modal dialog shows; Enter records the dialog
 * and either returns an answer or lets it run, noting it in a set that all answerers share until
 * Exit. ScopedLogCapture swaps the log target, level and enabled flag and puts them back when it
 * ends. The dialog and event loop helpers belong on the main thread, while CapturingLog guards its
 * lines with a mutex.
 */
#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <set>

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/richmsgdlg.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/utils.h>

namespace tessel_test {
namespace {

// The null is in place before any constructor of a static object runs, so a factory set by such an
// object in another file is not overwritten.
AppFactory g_appFactory = nullptr;

// Dialogs that an answerer let run for real (main thread only).
std::set<wxDialog*> g_runningDialogs;

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    // Reports at the place of the assertion itself; the failure is not fatal, so the code after
    // the assertion goes on running.
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion failed in " << func.utf8_str().data() << ": " << cond.utf8_str().data()
        << (msg.empty() ? "" : " -- ") << msg.utf8_str().data();
}

// Walks the child windows depth first and adds to the record, so labels and texts come in window
// order and static texts are joined by line breaks.
void CollectTexts(wxWindow* window, ModalDialogRecord& record)
{
    for (wxWindow* child : window->GetChildren())
    {
        // wxAnyButton has no class information of its own (a cast to it accepts any
        // control), so ask for the push button.
        if (wxButton* button = wxDynamicCast(child, wxButton))
            record.buttons.push_back(button->GetLabel().utf8_str().data());
        else if (child->GetClassInfo() &&
                 wxString(child->GetClassInfo()->GetClassName()) == "DialogPlainButton")
            // The themed dialogs' owner-drawn buttons: known by class name, so the
            // support library needs no link to the dialogs.
            record.buttons.push_back(child->GetLabel().utf8_str().data());
        else if (wxStaticText* label = wxDynamicCast(child, wxStaticText))
        {
            if (!record.text.empty())
                record.text += "\n";
            record.text += label->GetLabel().utf8_str().data();
        }
        CollectTexts(child, record);
    }
}

} // namespace

void InstallWxAssertHandler()
{
    wxSetAssertHandler(FailOnAssert);
}

bool RunEventLoopUntil(const std::function<bool()>& done, int timeoutMs)
{
    wxStopWatch watch;
    if (wxEventLoopBase::GetActive())
    {
        // A loop is already running, for example that of an open dialog, so events go through it
        // and no second loop is made. Each pass waits at most 5 ms for an event, so done() and the
        // clock are checked again even when nothing happens.
        while (!done() && watch.Time() < timeoutMs)
        {
            wxTheApp->ProcessPendingEvents();
            wxEventLoopBase::GetActive()->DispatchTimeout(5);
        }
        // Asked once more, so a condition met during the last dispatch counts even when the time
        // has run out.
        return done();
    }
    wxGUIEventLoop loop;
    // Makes the new loop the active one for this scope, so code run by its events, including a
    // nested call of this function, finds it through GetActive.
    wxEventLoopActivator activate(&loop);
    while (!done() && watch.Time() < timeoutMs)
    {
        wxTheApp->ProcessPendingEvents();
        loop.DispatchTimeout(5);
        loop.ProcessIdle();
    }
    return done();
}

bool RunMainLoopWith(const std::function<void()>& start, int watchdogMs)
{
    bool endedByWatchdog = false;
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        endedByWatchdog = true;
        wxTheApp->ExitMainLoop();
    });
    // start() is queued so that it runs inside the main loop, where its own call to end the loop
    // takes effect. The watchdog starts after start() returns, so the time start() takes is not
    // counted.
    wxTheApp->CallAfter([&] {
        start();
        watchdog.StartOnce(watchdogMs);
    });
    wxTheApp->MainLoop();
    watchdog.Stop();
    return !endedByWatchdog;
}

void PumpEvents(int milliseconds)
{
    wxStopWatch watch;
    // The condition itself ends the wait; the larger limit is only a backstop. For 50 ms the
    // condition turns true at 50, well before the limit of 1050.
    RunEventLoopUntil([&] { return watch.Time() >= milliseconds; }, milliseconds + 1000);
}

ModalDialogAnswerer::ModalDialogAnswerer(int defaultAnswer) : m_defaultAnswer(defaultAnswer)
{
    Register();
}

ModalDialogAnswerer::~ModalDialogAnswerer()
{
    Unregister();
}

void ModalDialogAnswerer::QueueAnswer(int id)
{
    // The fixed id is wrapped as an Answer, so both overloads share one queue and answers are used
    // in the order they were added.
    m_queued.push_back([id](wxDialog*, const ModalDialogRecord&) { return id; });
}

void ModalDialogAnswerer::QueueAnswer(Answer answer)
{
    m_queued.push_back(std::move(answer));
}

ModalDialogRecord ModalDialogAnswerer::Describe(wxDialog* dialog)
{
    ModalDialogRecord record;
    record.className = wxString(dialog->GetClassInfo() ? dialog->GetClassInfo()->GetClassName() : L"").utf8_str().data();
    record.caption = dialog->GetTitle().utf8_str().data();
    // wxMessageDialogBase has no class information of its own, so ask for the two
    // concrete kinds; a plain wxDialog must not be taken for a message box.
    wxMessageDialogBase* message = nullptr;
    // The rich message dialog's class information names wxDialog as its base.
    if (dialog->IsKindOf(wxCLASSINFO(wxMessageDialog)) ||
        dialog->IsKindOf(wxCLASSINFO(wxGenericMessageDialog)) ||
        dialog->IsKindOf(wxCLASSINFO(wxRichMessageDialog)))
        message = static_cast<wxMessageDialogBase*>(dialog);
    if (message)
    {
        record.text = message->GetMessage().utf8_str().data();
        const wxString extended = message->GetExtendedMessage();
        if (!extended.empty())
            record.text += std::string("\n") + extended.utf8_str().data();
        // The button labels come from the style flags in a fixed order, not from child windows:
        // wxYES_NO with wxCANCEL records the Yes, No and Cancel labels.
        const long style = message->GetMessageDialogStyle();
        if (style & wxYES_NO)
        {
            record.buttons.push_back(message->GetYesLabel().utf8_str().data());
            record.buttons.push_back(message->GetNoLabel().utf8_str().data());
        }
        if (style & wxOK)
            record.buttons.push_back(message->GetOKLabel().utf8_str().data());
        if (style & wxCANCEL)
            record.buttons.push_back(message->GetCancelLabel().utf8_str().data());
        if (style & wxHELP)
            record.buttons.push_back(message->GetHelpLabel().utf8_str().data());
        return record;
    }
    CollectTexts(dialog, record);
    return record;
}

int ModalDialogAnswerer::Enter(wxDialog* dialog)
{
    // Another answerer (a newer hook is asked first) already let this dialog run;
    // the older ones, such as the test main's fallback, must not answer it after all.
    if (g_runningDialogs.count(dialog))
        return wxID_NONE;
    // Recorded before the answer is chosen, because a queued answer receives the finished record.
    m_records.push_back(Describe(dialog));
    int result = m_defaultAnswer;
    if (!m_queued.empty())
    {
        // Taken off the queue before it is called, so an answer may queue further ones while it
        // runs.
        Answer answer = std::move(m_queued.front());
        m_queued.erase(m_queued.begin());
        result = answer(dialog, m_records.back());
    }
    if (result == wxID_NONE)
        g_runningDialogs.insert(dialog);
    return result;
}

void ModalDialogAnswerer::Exit(wxDialog* dialog)
{
    // The pointer must leave the set: a later dialog at the same address would otherwise be taken
    // for one already running and go unanswered. Erasing a dialog that is not in the set does
    // nothing, so several answerers may do this for the same one.
    g_runningDialogs.erase(dialog);
}

void CapturingLog::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null function name is stored as empty text, since a std::string cannot be built from a
    // null pointer.
    m_lines.push_back({level, msg.utf8_str().data(), info.func ? info.func : ""});
}

std::vector<CapturingLog::Line> CapturingLog::Lines() const
{
    // The copy is made under the lock, so the caller can walk it while other threads go on
    // logging.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::vector<std::string> CapturingLog::Texts() const
{
    std::vector<std::string> texts;
    for (const Line& line : Lines())
        texts.push_back(line.text);
    return texts;
}

void CapturingLog::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

bool Logged(const CapturingLog& log, const std::string& piece)
{
    wxLog::FlushActive();
    for (const std::string& text : log.Texts())
        if (text.find(piece) != std::string::npos)
            return true;
    return false;
}

ScopedLogCapture::ScopedLogCapture()
    : m_log(new CapturingLog()), m_previousLevel(wxLog::GetLogLevel()),
      m_previousEnabled(wxLog::IsEnabled())
{
    // SetActiveTarget returns the old target without deleting it, so it can be installed again
    // later and this object stays the owner of the capturing one.
    m_previous = wxLog::SetActiveTarget(m_log);
    wxLog::SetLogLevel(wxLOG_Max);
    wxLog::EnableLogging(true);
}

ScopedLogCapture::~ScopedLogCapture()
{
    // Later tests must not find every trace line on the console.
    wxLog::SetLogLevel(m_previousLevel);
    wxLog::EnableLogging(m_previousEnabled);
    // The old target goes back before the delete, so the toolkit is not left with a pointer to a
    // deleted log.
    wxLog::SetActiveTarget(m_previous);
    delete m_log;
}

void SetAppFactory(AppFactory factory)
{
    g_appFactory = factory;
}

AppFactory GetAppFactory()
{
    return g_appFactory;
}

} // namespace tessel_test

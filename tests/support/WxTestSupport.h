#pragma once

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/modalhook.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tessel_test {

// Makes every wx assertion a test failure instead of a (headless-hanging) dialog.
void InstallWxAssertHandler();

// Runs the toolkit's event loop until done() is true or the time is up; returns
// done()'s last value.
bool RunEventLoopUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the application's own main loop with start() called from inside it, until the
// application ends the loop or watchdogMs pass after start(); true when the
// application ended it.
bool RunMainLoopWith(const std::function<void()>& start, int watchdogMs = 300);

// Lets queued events and idle processing happen for a while.
void PumpEvents(int milliseconds = 50);

// What a modal dialog showed when the hook saw it.
struct ModalDialogRecord
{
    std::string className;
    std::string caption;
    std::string text;                 // message (and extended message) or static texts
    std::vector<std::string> buttons; // labels of the buttons, in window order
};

// Answers modal dialogs through the toolkit's modal-dialog hook and records what they
// showed. An answer of wxID_NONE lets the dialog really run (a test can then drive
// it); anything else is returned from ShowModal without showing it.
class ModalDialogAnswerer : public wxModalDialogHook
{
public:
    using Answer = std::function<int(wxDialog*, const ModalDialogRecord&)>;

    // Every dialog gets this answer unless a queued one is waiting.
    explicit ModalDialogAnswerer(int defaultAnswer = wxID_CANCEL);
    ~ModalDialogAnswerer() override;

    void QueueAnswer(int id);
    void QueueAnswer(Answer answer);
    void SetDefaultAnswer(int id) { m_defaultAnswer = id; }

    const std::vector<ModalDialogRecord>& Records() const { return m_records; }

    static ModalDialogRecord Describe(wxDialog* dialog);

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    int m_defaultAnswer;
    std::vector<Answer> m_queued;
    std::vector<ModalDialogRecord> m_records;
};

// A log target that keeps every line in memory (thread-safe), for tests of what is
// written. Lines of every level are kept, debug and trace included.
class CapturingLog : public wxLog
{
public:
    struct Line
    {
        wxLogLevel level;
        std::string text;
        std::string func;
    };

    std::vector<Line> Lines() const;
    std::vector<std::string> Texts() const;
    void Clear();

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

// Whether a captured line holds the piece of text (lines still waiting in the
// toolkit's queues are flushed first).
bool Logged(const CapturingLog& log, const std::string& piece);

// Installs a CapturingLog as the main and calling thread's target for its lifetime.
class ScopedLogCapture
{
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    CapturingLog& Log() { return *m_log; }

private:
    CapturingLog* m_log;
    wxLog* m_previous;
    wxLogLevel m_previousLevel;
    bool m_previousEnabled;
};

// The test main creates the application object through this factory when one is set
// (a test executable that needs its own wxApp subclass sets it from a static object).
using AppFactory = wxApp* (*)();
void SetAppFactory(AppFactory factory);
AppFactory GetAppFactory();

} // namespace tessel_test

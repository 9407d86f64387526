#pragma once

#include <wx/log.h>
#include <wx/stopwatch.h>
#include <wx/string.h>
#include <wx/strvararg.h>

#include <utility>

// Scope tracer: a begin line when built, an end line with the elapsed time when
// destroyed, and message lines in between. Always a local object.
class LogFuncTracer
{
public:
    LogFuncTracer(const char* module, unsigned long level, const char* function);
    LogFuncTracer(const char* module, unsigned long level, const char* file, const char* function,
                  int line);
    ~LogFuncTracer();

    LogFuncTracer(const LogFuncTracer&) = delete;
    LogFuncTracer& operator=(const LogFuncTracer&) = delete;

    // Whether a line at the level would be written; a caller can skip building costly
    // arguments when not.
    static bool IsLevelEnabled(unsigned long level);

    // A message line at the given level.
    template <typename... Args>
    void Log(unsigned long level, const wxFormatString& format, Args... args)
    {
        if (!IsLevelEnabled(level))
            return;
        CallNormalized(
            [this, level, &format](auto... normalized) {
                DoTypeLogWchar(level, static_cast<const wchar_t*>(format), normalized...);
            },
            format, std::index_sequence_for<Args...>{}, args...);
    }

    // A message line at the tracer's own level.
    template <typename... Args>
    void Log(const wxFormatString& format, Args... args)
    {
        if (!IsLevelEnabled(m_level))
            return;
        CallNormalized([this, &format](auto... normalized) { DoLogWchar(static_cast<const wchar_t*>(format), normalized...); },
                       format, std::index_sequence_for<Args...>{}, args...);
    }

    // Normalises arguments the toolkit's way (narrow text widened, wxString as wide
    // text, numbers unchanged) before they reach a C-style variadic worker.
    template <typename F, size_t... I, typename... Args>
    static void CallNormalized(F&& f, const wxFormatString& format, std::index_sequence<I...>,
                               Args... args)
    {
        f(wxArgNormalizerWchar<Args>(args, &format, I + 1).get()...);
    }

private:
    void Init();
    void DoTypeLogWchar(unsigned long level, const wchar_t* format, ...);
    void DoLogWchar(const wchar_t* format, ...);
    void WriteMessage(unsigned long level, const char* writer, const wxString& message);

    unsigned long m_level;
    wxString m_functionName;
    wxString m_indent;
    wxString m_sourceFile;
    wxString m_module;
    int m_line;
    wxStopWatch m_stopWatch;
};

// Stand-alone lines tagged with a module name.
class LogFuncSimple
{
public:
    template <typename... Args>
    void LogSimple(const char* module, unsigned long level, const wxFormatString& format,
                   Args... args)
    {
        LogFuncTracer::CallNormalized(
            [this, module, level, &format](auto... normalized) {
                DoLogSimpleWchar(module, level, static_cast<const wchar_t*>(format), normalized...);
            },
            format, std::index_sequence_for<Args...>{}, args...);
    }

private:
    void DoLogSimpleWchar(const char* module, unsigned long level, const wchar_t* format, ...);
};

// The text with the user information (name and password) of every URL in it left
// out: "https://user:pw@host/a" reads "https://host/a". Every log line goes through it.
wxString UrlForLog(const wxString& text);

namespace log_private {

// Hands one finished line to the toolkit's logger, naming the writing operation as
// its source. Dropped unless logging is on for this thread and the level passes.
void WriteLine(unsigned long level, const char* writer, const wxString& line);

// Current value of the process-wide nesting counter (starts at 1).
unsigned long NestingCounter();

} // namespace log_private

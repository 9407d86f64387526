/*
 * Formats trace and message lines and passes them to the toolkit's logger. A LogFuncTracer writes
 * its begin line in Init and its end line in the destructor, and both move a nesting counter that
 * the tracers share under g_logLock; messages in between reuse the indent fixed at the start.
 * LogFuncSimple writes without a tracer or indent. Both classes end in log_private::WriteLine,
 * which filters by level and cleans URLs.
 */
#include "log/LogHelper.h"

#include <wx/thread.h>

#include <cstdarg>

namespace {

// Recursive by default; guards the nesting counter. Built before any code runs.
wxCriticalSection g_logLock;
// Shared by all threads, so a tracer alive on one thread also deepens the indent on another.
unsigned long g_nesting = 1;

const char* const kSourceUnit = "../src/LogHelper";

wxString Widen(const char* text)
{
    return text ? wxString(text) : wxString();
}

} // namespace

wxString UrlForLog(const wxString& text)
{
    static const wxString authorityEnds("/?#\"' \t\r\n<>");
    wxString shown;
    size_t from = 0;
    for (size_t mark = text.find("://"); mark != wxString::npos; mark = text.find("://", from))
    {
        const size_t start = mark + 3;
        // The authority ends at the path, query, fragment, or where the URL itself ends.
        size_t end = start;
        while (end < text.size() && !authorityEnds.Contains(text[end]))
            ++end;
        // The search may reach back before the authority, hence the test against start below. The
        // last '@' counts, so a password that itself holds one is dropped whole.
        const size_t at = text.rfind('@', end - 1);
        shown += text.substr(from, start - from);
        from = at != wxString::npos && at >= start && at < end ? at + 1 : start;
    }
    return shown + text.substr(from);
}

namespace log_private {

void WriteLine(unsigned long level, const char* writer, const wxString& line)
{
    const wxLogLevel logLevel = static_cast<wxLogLevel>(level);
    if (!LogFuncTracer::IsLevelEnabled(level))
        return;
    // The line is an argument of "%s", so percent signs in it print as they are. The logger is
    // given this unit and line number; a tracer's own file and line are in the text.
    wxLogger(logLevel, kSourceUnit, __LINE__, writer, wxLOG_COMPONENT).LogAtLevel(logLevel, "%s", UrlForLog(line));
}

unsigned long NestingCounter()
{
    wxCriticalSectionLocker lock(g_logLock);
    return g_nesting;
}

} // namespace log_private

bool LogFuncTracer::IsLevelEnabled(unsigned long level)
{
    return wxLog::IsLevelEnabled(static_cast<wxLogLevel>(level), wxLOG_COMPONENT);
}

// Line -1 makes Init and the destructor leave out the source position.
LogFuncTracer::LogFuncTracer(const char* module, unsigned long level, const char* function)
    : m_level(level), m_functionName(Widen(function)), m_module(Widen(module)), m_line(-1)
{
    m_stopWatch.Start();
    Init();
}

LogFuncTracer::LogFuncTracer(const char* module, unsigned long level, const char* file,
                             const char* function, int line)
    : m_level(level), m_functionName(Widen(function)), m_sourceFile(Widen(file)),
      m_module(Widen(module)), m_line(line)
{
    m_stopWatch.Start();
    Init();
}

// The counter is raised before the indent is built: with no other tracer alive it goes from 1 to 2
// and gives two dots, and a tracer nested in this one gets three.
void LogFuncTracer::Init()
{
    wxCriticalSectionLocker lock(g_logLock);
    ++g_nesting;
    if (g_nesting >= 2)
        m_indent.Append('.', g_nesting);
    if (m_line > 0)
        log_private::WriteLine(m_level, "Init",
                               wxString::Format("[%s] [%s: %d] %s %s -->> begin", m_module,
                                                m_sourceFile, m_line, m_indent, m_functionName));
    else
        log_private::WriteLine(
            m_level, "Init",
            wxString::Format("[%s] %s %s -->> begin", m_module, m_indent, m_functionName));
}

LogFuncTracer::~LogFuncTracer()
{
    // Microseconds would overstate the "ms" label; the reading is in milliseconds.
    const long elapsed = m_stopWatch.Time();
    wxCriticalSectionLocker lock(g_logLock);
    // m_indent is not rebuilt, so the end line matches its begin line even if other threads moved
    // the counter meanwhile.
    --g_nesting;
    if (m_line > 0)
        log_private::WriteLine(m_level, "~LogFuncTracer",
                               wxString::Format("[%s] [%s: %d] %s %s <<-- end (%ld ms)", m_module,
                                                m_sourceFile, m_line, m_indent, m_functionName,
                                                elapsed));
    else
        log_private::WriteLine(m_level, "~LogFuncTracer",
                               wxString::Format("[%s] %s %s <<-- end (%ld ms)", m_module, m_indent,
                                                m_functionName, elapsed));
}

void LogFuncTracer::WriteMessage(unsigned long level, const char* writer, const wxString& message)
{
    log_private::WriteLine(
        level, writer,
        wxString::Format("[%s] %s %s --> %s", m_module, m_indent, m_functionName, message));
}

void LogFuncTracer::DoTypeLogWchar(unsigned long level, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const wxString message = wxString::FormatV(wxString(format), args);
    va_end(args);
    WriteMessage(level, "DoTypeLogWchar", message);
}

void LogFuncTracer::DoLogWchar(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const wxString message = wxString::FormatV(wxString(format), args);
    va_end(args);
    WriteMessage(m_level, "DoLogWchar", message);
}

void LogFuncSimple::DoLogSimpleWchar(const char* module, unsigned long level,
                                     const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const wxString message = wxString::FormatV(wxString(format), args);
    va_end(args);
    // A null or empty module still gives a tag, "[ ]", so the line keeps its shape.
    const wxString tag = (module && *module) ? wxString(module) : wxString(" ");
    log_private::WriteLine(level, "DoLogSimpleWchar", wxString::Format("[%s] > %s", tag, message));
}

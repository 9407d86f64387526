#include "app/LogFileTarget.h"

#include "platform/FileDescriptor.h"

#include <wx/thread.h>

#include <cerrno>

#include <fcntl.h>

LogFileTarget::LogFileTarget(FILE* file) : wxLogStderr(file), m_file(file)
{
}

LogFileTarget::~LogFileTarget() = default;

void LogFileTarget::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    // The toolkit keeps worker threads' lines until the main thread is idle; each
    // carries the time it was made. Play them back first (they come back here).
    if (!m_flushing && wxThread::IsMain())
    {
        m_flushing = true;
        wxLog::FlushActive();
        m_flushing = false;
    }
    wxLogStderr::DoLogRecord(level, msg, info);
}

FILE* LogFileTarget::OpenNewFile(const wxString& folder, const wxString& stamp,
                                 const wxString& suffix, wxString& name)
{
    for (int n = 1; n <= 100; ++n)
    {
        const wxString candidate = n == 1 ? stamp + suffix : wxString::Format("%s_%d%s", stamp, n, suffix);
        const wxString path = folder + "/" + candidate;
        // The user's alone: a failure reason can quote what the user typed or got.
        platform::FileDescriptor fd(
            ::open(path.fn_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd)
        {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        FILE* file = ::fdopen(fd.Get(), "w");
        if (!file)
            return nullptr;
        // The stream closes the descriptor from now on.
        fd.Release();
        name = candidate;
        return file;
    }
    return nullptr;
}

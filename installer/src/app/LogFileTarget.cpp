#include "app/LogFileTarget.h"

#include <wx/thread.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

LogFileTarget::LogFileTarget(FILE* file) : wxLogStderr(file), m_file(file)
{
}

LogFileTarget::~LogFileTarget()
{
    if (m_file)
        std::fclose(m_file);
}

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
        const int fd = ::open(path.fn_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        FILE* file = ::fdopen(fd, "w");
        if (!file)
        {
            ::close(fd);
            return nullptr;
        }
        name = candidate;
        return file;
    }
    return nullptr;
}

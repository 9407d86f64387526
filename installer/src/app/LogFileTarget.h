#pragma once

#include <wx/log.h>
#include <wx/string.h>

#include <cstdio>
#include <memory>

// The log target that writes each line to this run's log file. Debug and trace lines
// go to standard error instead (the toolkit's routing for those levels).
class LogFileTarget : public wxLogStderr
{
public:
    // Takes ownership of the open file.
    explicit LogFileTarget(FILE* file);
    ~LogFileTarget() override;

    LogFileTarget(const LogFileTarget&) = delete;
    LogFileTarget& operator=(const LogFileTarget&) = delete;

    // Creates a new file in folder named stamp + suffix. A name that is taken (another
    // instance started in the same second) is never truncated: the next free
    // stamp + "_<n>" + suffix is used instead. name receives the file name chosen.
    static FILE* OpenNewFile(const wxString& folder, const wxString& stamp,
                             const wxString& suffix, wxString& name);

protected:
    // Writes the lines that worker threads made meanwhile before a line of the main
    // thread, so that the file reads in the order the lines were made.
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    struct FileCloser
    {
        void operator()(FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<FILE, FileCloser> m_file;
    bool m_flushing = false;
};

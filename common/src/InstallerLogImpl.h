/*
 * Declares the object that owns an open install log, its writer and its waiting folders.
 * InitInstallLog comes first, then the recording calls, then Flush, which the destructor also
 * runs.
 */
#pragma once

#include "InstallerLogWriter.h"
#include "LoggerPathSort.h"

#include <wx/sharedptr.h>
#include <wx/string.h>

#include <memory>

class wxFileConfig;

// The open Install.log behind the writer: an ini file kept by the toolkit's file
// configuration, plus the folders waiting for the next flush.
class InstallerLogImpl
{
public:
    InstallerLogImpl();
    ~InstallerLogImpl();

    // A copy is ruled out because the writer is constructed with a pointer to this object.
    InstallerLogImpl(const InstallerLogImpl&) = delete;
    InstallerLogImpl& operator=(const InstallerLogImpl&) = delete;

    int InitInstallLog(const wxString& path, bool readOnly);

    int AddFile(const wxString& path);
    int AddFolder(const wxString& path);
    int AddRegistry(const wxString& keyOrPath);
    int AddProcess(const wxString& name);
    int AddPort(const wxString& port);
    int WriteEntry(const wxString& group, const wxString& key, const wxString& value);
    int Flush();

    // Ownership stays here, so the pointer must not outlive this object or be deleted.
    InstallerLogWriter* GetWriter() const { return m_writer.get(); }
    const wxString& GetFilePath() const { return m_filePath; }

private:
    int CheckWritable() const;
    int DoWrite(const wxString& group, const wxString& key, const wxString& value);

    wxString m_filePath;
    std::unique_ptr<InstallerLogWriter> m_writer;
    bool m_readOnly;
    // Null until InitInstallLog gets past its checks; CheckWritable tests for that.
    wxSharedPtr<wxFileConfig> m_config;
    wxSharedPtr<log_private::loggerPathSort> m_folders;
};

#pragma once

#include <string>

#include <wx/string.h>
#include <wx/tracker.h>

class InstallerLogImpl;

// Results of the install record's open, write and flush operations.
enum InstallLogResult
{
    INSTALL_LOG_OK = 0,
    INSTALL_LOG_FAILED = 1,
    INSTALL_LOG_READ_ONLY = 2,
    INSTALL_LOG_NOT_OPEN = 4,
    INSTALL_LOG_MISSING = 5
};

// The handle through which everything is recorded in Install.log. Holders keep it by
// weak reference, so a destroyed record is simply no longer written to.
class InstallerLogWriter : public wxTrackable
{
public:
    explicit InstallerLogWriter(InstallerLogImpl* impl);

    InstallerLogWriter(const InstallerLogWriter&) = delete;
    InstallerLogWriter& operator=(const InstallerLogWriter&) = delete;

    int AddFile(const wxString& path);
    // The same for a path already in UTF-8: an extraction records one per entry.
    int AddFileUtf8(const std::string& path);
    int AddFolder(const wxString& path);
    int AddFolderUtf8(const std::string& path);
    int AddRegistry(const wxString& keyOrPath);
    int SetInstallPath(const wxString& folder);
    int AddProcess(const wxString& name);
    int AddProcessToKill(const wxString& name);
    int AddUninstallApp(const wxString& name);
    int AddPort(const wxString& port);
    int Flush();

private:
    InstallerLogImpl* m_impl;
};

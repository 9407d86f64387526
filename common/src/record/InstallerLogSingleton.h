#pragma once

#include "base/CommonSingleton.h"
#include "record/InstallerLogWriter.h"

#include <wx/string.h>

#include <memory>

class InstallerLogImpl;

// The process-wide install record (held by CommonSingleton<InstallerLogSingleton>).
class InstallerLogSingleton
{
public:
    InstallerLogSingleton();
    ~InstallerLogSingleton();

    InstallerLogSingleton(const InstallerLogSingleton&) = delete;
    InstallerLogSingleton& operator=(const InstallerLogSingleton&) = delete;

    // Opens "Install.log" in a folder given with its trailing separator, or the named
    // file; an InstallLogResult.
    int InitInstallLog(const wxString& path, bool readOnly);

    // Never null while the record lives.
    InstallerLogWriter* GetWriter();

private:
    std::unique_ptr<InstallerLogImpl> m_impl;
};

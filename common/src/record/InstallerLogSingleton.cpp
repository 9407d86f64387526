#include "record/InstallerLogSingleton.h"

#include "record/InstallerLogImpl.h"

#include <wx/thread.h>

namespace {
wxMutex s_installLogMutex;
}

// The instance is published by CommonSingleton only after this constructor has
// finished, so it never appears half-built to another thread.
InstallerLogSingleton::InstallerLogSingleton() : m_impl(new InstallerLogImpl()) {}

InstallerLogSingleton::~InstallerLogSingleton() = default;

int InstallerLogSingleton::InitInstallLog(const wxString& path, bool readOnly)
{
    wxMutexLocker lock(s_installLogMutex);
    return m_impl->InitInstallLog(path, readOnly);
}

InstallerLogWriter* InstallerLogSingleton::GetWriter()
{
    wxMutexLocker lock(s_installLogMutex);
    return m_impl->GetWriter();
}

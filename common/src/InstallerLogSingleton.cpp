/*
 * Keeps no record: each recording call logs the path at debug level and returns kLogNotOpen, so a
 * caller that checks the result can tell nothing was stored.
 */
#include "InstallerLogSingleton.h"

#include "LogHelper.h"

namespace {
const int kLogNotOpen = 4;
}

int InstallerLogWriter::AddFile(const wxString& path)
{
    LogFuncSimple().LogSimple("InstallLog", wxLOG_Debug, "not recorded (no install record): %s",
                              path);
    return kLogNotOpen;
}

int InstallerLogWriter::AddFolder(const wxString& path)
{
    LogFuncSimple().LogSimple("InstallLog", wxLOG_Debug, "not recorded (no install record): %s",
                              path);
    return kLogNotOpen;
}

InstallerLogWriter* InstallerLogSingleton::GetWriter()
{
    return &m_writer;
}

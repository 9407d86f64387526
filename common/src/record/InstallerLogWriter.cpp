/*
 * Passes each recording call on to the InstallerLogImpl that owns this writer and returns its
 * result code unchanged. What it adds is the choice of group for install paths, processes to kill
 * and applications to uninstall.
 */
#include "record/InstallerLogWriter.h"

#include "record/InstallerLogImpl.h"

// The pointer is not owned; the record outlives its writer, which it destroys in its own
// destructor.
InstallerLogWriter::InstallerLogWriter(InstallerLogImpl* impl) : m_impl(impl) {}

int InstallerLogWriter::AddFile(const wxString& path)
{
    return m_impl->AddFile(path);
}

int InstallerLogWriter::AddFileUtf8(const std::string& path)
{
    return m_impl->AddFileUtf8(path);
}

int InstallerLogWriter::AddFolder(const wxString& path)
{
    return m_impl->AddFolder(path);
}

int InstallerLogWriter::AddFolderUtf8(const std::string& path)
{
    return m_impl->AddFolderUtf8(path);
}

int InstallerLogWriter::AddRegistry(const wxString& keyOrPath)
{
    return m_impl->AddRegistry(keyOrPath);
}

// The folder is the entry's name, not its value, so a second, different folder is added beside the
// first.
int InstallerLogWriter::SetInstallPath(const wxString& folder)
{
    return m_impl->WriteEntry("/InstallPath/", folder, wxString());
}

int InstallerLogWriter::AddProcess(const wxString& name)
{
    return m_impl->AddProcess(name);
}

int InstallerLogWriter::AddProcessToKill(const wxString& name)
{
    return m_impl->WriteEntry("/Processes/Kill/", name, wxString());
}

int InstallerLogWriter::AddUninstallApp(const wxString& name)
{
    return m_impl->WriteEntry("/Applications/Uninstall/", name, wxString());
}

int InstallerLogWriter::AddPort(const wxString& port)
{
    return m_impl->AddPort(port);
}

int InstallerLogWriter::Flush()
{
    return m_impl->Flush();
}

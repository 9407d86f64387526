#pragma once

#include <wx/string.h>

// Stand-in for the install record: accepts recordings and keeps nothing. The
// install-record work replaces it with the real Install.log writer.
class InstallerLogWriter
{
public:
    int AddFile(const wxString& path);
    int AddFolder(const wxString& path);
};

class InstallerLogSingleton
{
public:
    InstallerLogWriter* GetWriter();

private:
    InstallerLogWriter m_writer;
};

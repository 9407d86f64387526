/*
 * Records installed files, folders, registry keys, processes and ports as entries of an ini file.
 * InitInstallLog must succeed first; until then the recording calls return a state code from
 * CheckWritable. Most entries go into the configuration object at once through DoWrite, while
 * folders are collected in m_folders. Flush sorts and adds those folders, then saves the
 * configuration to disk.
 */
#include "InstallerLogImpl.h"

#include <wx/convauto.h>
#include <wx/fileconf.h>
#include <wx/filename.h>

namespace {

// Local file, relative paths, no escape characters in values.
const long kConfigStyle = wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH |
                          wxCONFIG_USE_NO_ESCAPE_CHARACTERS;

// A line break or another control character in a key would end the entry early and
// let the rest of the text stand as an entry of its own; such keys are refused.
bool IsForgeableKey(const wxString& key)
{
    if (key.empty())
        return true;
    for (wxString::const_iterator it = key.begin(); it != key.end(); ++it)
    {
        const wxUniChar c = *it;
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

} // namespace

InstallerLogImpl::InstallerLogImpl()
    : m_writer(new InstallerLogWriter(this)), m_readOnly(false),
      m_folders(new log_private::loggerPathSort())
{
}

InstallerLogImpl::~InstallerLogImpl()
{
    // Has to run while m_config and m_folders still exist. For a log that is read-only or was
    // never opened it returns without writing.
    Flush();
    m_writer.reset();
    m_config.reset();
    m_folders.reset();
}

int InstallerLogImpl::InitInstallLog(const wxString& path, bool readOnly)
{
    wxString folder, name, ext;
    wxFileName::SplitPath(path, &folder, &name, &ext, wxPATH_NATIVE);
    if (!folder.empty() && !wxFileName::DirExists(folder))
        return INSTALL_LOG_MISSING;
    // A path that ends in a separator names only a folder: "/opt/app/" becomes
    // "/opt/app/Install.log".
    if (name.empty() && ext.empty())
    {
        name = "Install";
        ext = "log";
    }
    wxFileName file(folder, name, ext);
    const wxString fullPath = file.GetFullPath();
    if (!readOnly)
    {
        // Only the folder is checked, as the log itself may not exist yet. An empty folder part
        // means the current directory.
        if (!wxFileName::IsDirWritable(folder.empty() ? wxString(".") : folder))
            return INSTALL_LOG_FAILED;
    }
    else
    {
        // Reading needs an existing file, and a missing one is reported differently from an
        // unreadable one.
        if (!wxFileName::FileExists(fullPath))
            return INSTALL_LOG_MISSING;
        if (!wxFileName::IsFileReadable(fullPath))
            return INSTALL_LOG_FAILED;
    }

    m_filePath = fullPath;
    m_config = wxSharedPtr<wxFileConfig>(
        new wxFileConfig(wxString(), wxString(), fullPath, wxString(), kConfigStyle, wxConvAuto()));
    m_readOnly = readOnly;
    m_config->SetPath("/");
    return INSTALL_LOG_OK;
}

// Callers treat a nonzero result as a reason to stop, which relies on INSTALL_LOG_OK being 0.
int InstallerLogImpl::CheckWritable() const
{
    if (m_readOnly)
        return INSTALL_LOG_READ_ONLY;
    if (!m_config)
        return INSTALL_LOG_NOT_OPEN;
    return INSTALL_LOG_OK;
}

// Expects CheckWritable to have passed, since m_config is used without a test. The current group
// is changed for the write and put back afterwards, whether or not the write succeeded.
int InstallerLogImpl::DoWrite(const wxString& group, const wxString& key, const wxString& value)
{
    if (IsForgeableKey(key))
        return INSTALL_LOG_FAILED;
    const wxString previous = m_config->GetPath();
    m_config->SetPath(group);
    // An empty value is stored as the number 1, so the entry only marks that its key was recorded.
    const bool written = value.empty() ? m_config->Write(key, 1L) : m_config->Write(key, value);
    m_config->SetPath(previous.empty() ? wxString("/") : previous);
    return written ? INSTALL_LOG_OK : INSTALL_LOG_FAILED;
}

int InstallerLogImpl::WriteEntry(const wxString& group, const wxString& key, const wxString& value)
{
    if (const int state = CheckWritable())
        return state;
    wxString entry = key;
    // A path stays one entry name instead of a chain of groups.
    entry.Replace("/", "\\");
    // "/opt/app/a.txt" is stored under the key "\opt\app\a.txt".
    return DoWrite(group, entry, value);
}

int InstallerLogImpl::AddFile(const wxString& path)
{
    return WriteEntry("/Files/", path, wxString());
}

int InstallerLogImpl::AddRegistry(const wxString& keyOrPath)
{
    return WriteEntry("/Registry/", keyOrPath, wxString());
}

int InstallerLogImpl::AddProcess(const wxString& name)
{
    if (const int state = CheckWritable())
        return state;
    // Names and ports go straight to DoWrite, without the separator replacement done in
    // WriteEntry.
    return DoWrite("/Processes/", name, wxString());
}

int InstallerLogImpl::AddPort(const wxString& port)
{
    if (const int state = CheckWritable())
        return state;
    return DoWrite("/Ports/", port, wxString());
}

int InstallerLogImpl::AddFolder(const wxString& path)
{
    if (const int state = CheckWritable())
        return state;
    // Checked now because Flush ignores the result of each folder write; this is where the caller
    // can still learn of a refused path.
    if (IsForgeableKey(path))
        return INSTALL_LOG_FAILED;
    m_folders->paths.push_back(path);
    // Success means the folder is waiting, not that it has been written.
    return INSTALL_LOG_OK;
}

int InstallerLogImpl::Flush()
{
    if (const int state = CheckWritable())
        return state;
    if (!m_folders->paths.empty())
    {
        // Within one flush, "/a/b/c" is therefore written before "/a/b".
        m_folders->SortDeepestFirst();
        for (const wxString& folder : m_folders->paths)
            WriteEntry("/Folders/", folder, wxString());
        // Keeps the next flush from writing the same folders again.
        m_folders->paths.clear();
    }
    return m_config->Flush() ? INSTALL_LOG_OK : INSTALL_LOG_FAILED;
}

/*
 * Keeps the install record in memory and writes it out as one ini file. InitInstallLog must
 * succeed first; it loads an existing record and moves its file and folder entries from the
 * configuration into the two bulk groups. File entries then go straight to their group, folders
 * wait in a list, and other entries go to the configuration. Flush sorts the waiting folders into
 * their group, renders configuration and groups into one text and replaces the file. No locking is
 * done here.
 */
#include "record/InstallerLogImpl.h"

#include <wx/convauto.h>
#include <wx/fileconf.h>
#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/sstream.h>

#include <algorithm>
#include <cstring>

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

// An entry name as the configuration writes it: a backslash before every ASCII
// character that is not a letter, a digit or one of its few safe characters.
void AppendEntryName(std::string& out, const std::string& key)
{
    static const char* const kSafe = "@_/-!.*%()";
    for (const char c : key)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 127 && !((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) &&
            !std::strchr(kSafe, c))
            out += '\\';
        out += c;
    }
}

std::string Utf8(const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

void ReadWholeFile(const wxString& path, std::string& text)
{
    wxFile file;
    if (!file.Open(path))
        return;
    const wxFileOffset length = file.Length();
    if (length <= 0)
        return;
    text.resize(static_cast<size_t>(length));
    const ssize_t got = file.Read(&text[0], text.size());
    // Cut to the bytes that really arrived, so a short read leaves no zero bytes at the end and a
    // failed one leaves the text empty.
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
}

// Written beside the record and renamed over it: never half a record.
bool WriteWholeFile(const wxString& path, const std::string& text)
{
    wxLogNull quiet;
    wxTempFile file(path);
    // Commit does the rename. If an earlier step fails, the temporary file is discarded when the
    // object goes and the old record stays in place.
    return file.IsOpened() && file.Write(text.data(), text.size()) && file.Commit();
}

} // namespace

InstallerLogImpl::InstallerLogImpl()
    : m_writer(new InstallerLogWriter(this)), m_readOnly(false),
      m_folders(new log_private::loggerPathSort()), m_files{"Files", {}, {}},
      m_folderEntries{"Folders", {}, {}}
{
}

InstallerLogImpl::~InstallerLogImpl()
{
    // Needs the configuration and the waiting folders, so it comes before the resets. For a record
    // that is read-only or was never opened it returns at CheckWritable and writes nothing.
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
    // A path that ends in a separator has no file part: "/opt/app/" becomes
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
        // The folder must be writable, not just the file, because a flush creates a temporary file
        // beside the record. The record itself may be absent here; it then starts empty.
        if (!wxFileName::IsDirWritable(folder.empty() ? wxString(".") : folder))
            return INSTALL_LOG_FAILED;
    }
    else
    {
        if (!wxFileName::FileExists(fullPath))
            return INSTALL_LOG_MISSING;
        if (!wxFileName::IsFileReadable(fullPath))
            return INSTALL_LOG_FAILED;
    }

    m_filePath = fullPath;
    // Read from memory: the configuration has no file of its own, so only Flush
    // writes the record (with the large groups in it).
    std::string existing;
    if (wxFileName::FileExists(fullPath))
        ReadWholeFile(fullPath, existing);
    wxMemoryInputStream input(existing.data(), existing.size());
    m_config = wxSharedPtr<wxFileConfig>(new wxFileConfig(input, wxConvAuto()));
    // The stream constructor takes no style, so it is set here, before the entries are handled.
    m_config->SetStyle(kConfigStyle);
    m_readOnly = readOnly;
    for (BulkGroup* bulk : {&m_files, &m_folderEntries})
    {
        bulk->keys.clear();
        bulk->order.clear();
        const wxString group = wxString("/") + bulk->name;
        if (!m_config->HasGroup(group))
            continue;
        m_config->SetPath(group);
        // The names are collected first, because deleting entries during the enumeration would
        // upset its index.
        std::vector<wxString> names;
        wxString name;
        long index = 0;
        for (bool more = m_config->GetFirstEntry(name, index); more; more = m_config->GetNextEntry(name, index))
            names.push_back(name);
        for (const wxString& entry : names)
        {
            AddBulk(*bulk, Utf8(entry));
            // The false keeps the group when its last entry goes; Render needs the group's header
            // line to know where the keys belong. Only the names move over, as Render gives each
            // key the value 1.
            m_config->DeleteEntry(entry, false);
        }
        m_config->SetPath("/");
    }
    m_config->SetPath("/");
    return INSTALL_LOG_OK;
}

// Gives INSTALL_LOG_OK, which is 0, when writing is allowed, so callers can return any other state
// straight from an if. Before InitInstallLog has succeeded the answer is INSTALL_LOG_NOT_OPEN.
int InstallerLogImpl::CheckWritable() const
{
    if (m_readOnly)
        return INSTALL_LOG_READ_ONLY;
    if (!m_config)
        return INSTALL_LOG_NOT_OPEN;
    return INSTALL_LOG_OK;
}

// The match is exact, with the closing slash: "/Files" or a group below it goes to the
// configuration instead.
InstallerLogImpl::BulkGroup* InstallerLogImpl::FindBulk(const wxString& group)
{
    if (group == "/Files/")
        return &m_files;
    if (group == "/Folders/")
        return &m_folderEntries;
    return nullptr;
}

int InstallerLogImpl::AddBulk(BulkGroup& bulk, std::string key)
{
    // A repeated key counts as success and keeps its first position.
    auto inserted = bulk.keys.insert(std::move(key));
    if (!inserted.second)
        return INSTALL_LOG_OK;
    // Done for the first key only. Writing an entry creates the group, and deleting it with false
    // leaves the group there, empty.
    if (bulk.order.empty())
    {
        // An empty group in the configuration holds the group's place in the file.
        const wxString previous = m_config->GetPath();
        m_config->SetPath(wxString("/") + bulk.name);
        m_config->Write("placeholder", 1L);
        m_config->DeleteEntry("placeholder", false);
        m_config->SetPath(previous.empty() ? wxString("/") : previous);
    }
    // Elements of an unordered_set keep their address when it grows, so the order list can point
    // into the set instead of holding a second copy. Erasing a key would leave its pointer
    // dangling; the two are cleared together.
    bulk.order.push_back(&*inserted.first);
    return INSTALL_LOG_OK;
}

int InstallerLogImpl::DoWrite(const wxString& group, const wxString& key, const wxString& value)
{
    if (IsForgeableKey(key))
        return INSTALL_LOG_FAILED;
    // Only entries without a value can go to a bulk group, which has no room for one.
    if (value.empty())
        if (BulkGroup* bulk = FindBulk(group))
            return AddBulk(*bulk, Utf8(key));
    const wxString previous = m_config->GetPath();
    m_config->SetPath(group);
    // An entry without a value is stored as 1: port 8080 becomes "8080=1" under Ports. The current
    // path is shared state, so it is put back afterwards.
    const bool written = value.empty() ? m_config->Write(key, 1L) : m_config->Write(key, value);
    m_config->SetPath(previous.empty() ? wxString("/") : previous);
    return written ? INSTALL_LOG_OK : INSTALL_LOG_FAILED;
}

int InstallerLogImpl::WriteEntry(const wxString& group, const wxString& key, const wxString& value)
{
    if (const int state = CheckWritable())
        return state;
    // "/opt/app/x" is stored as "\opt\app\x", since the configuration takes a slash as a group
    // separator.
    wxString entry = key;
    // A path stays one entry name instead of a chain of groups.
    entry.Replace("/", "\\");
    return DoWrite(group, entry, value);
}

int InstallerLogImpl::AddFile(const wxString& path)
{
    return WriteEntry("/Files/", path, wxString());
}

namespace {

// The checks and the key of WriteEntry for a UTF-8 path, without the round trip
// through wide text; false for a key that IsForgeableKey refuses.
bool Utf8Key(const std::string& path, std::string& key)
{
    if (path.empty())
        return false;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    key = path;
    std::replace(key.begin(), key.end(), '/', '\\');
    return true;
}

} // namespace

int InstallerLogImpl::AddFileUtf8(const std::string& path)
{
    if (const int state = CheckWritable())
        return state;
    std::string key;
    if (!Utf8Key(path, key))
        return INSTALL_LOG_FAILED;
    return AddBulk(m_files, std::move(key));
}

int InstallerLogImpl::AddFolderUtf8(const std::string& path)
{
    if (const int state = CheckWritable())
        return state;
    std::string key;
    if (!Utf8Key(path, key))
        return INSTALL_LOG_FAILED;
    // Only queued: the folder reaches its group, and repeats are dropped, at the next Flush.
    m_folders->paths.push_back(std::move(key));
    return INSTALL_LOG_OK;
}

int InstallerLogImpl::AddRegistry(const wxString& keyOrPath)
{
    return WriteEntry("/Registry/", keyOrPath, wxString());
}

int InstallerLogImpl::AddProcess(const wxString& name)
{
    if (const int state = CheckWritable())
        return state;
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
    // Checked here because Flush hands the waiting keys to AddBulk, which does no check of its
    // own.
    if (IsForgeableKey(path))
        return INSTALL_LOG_FAILED;
    std::string key = Utf8(path);
    std::replace(key.begin(), key.end(), '/', '\\');
    m_folders->paths.push_back(std::move(key));
    return INSTALL_LOG_OK;
}

int InstallerLogImpl::Flush()
{
    if (const int state = CheckWritable())
        return state;
    if (!m_folders->paths.empty())
    {
        // Only the folders of this batch are sorted; they go after those already in the group.
        m_folders->SortDeepestFirst();
        for (std::string& folder : m_folders->paths)
            AddBulk(m_folderEntries, std::move(folder));
        m_folders->paths.clear();
    }
    return WriteWholeFile(m_filePath, Render()) ? INSTALL_LOG_OK : INSTALL_LOG_FAILED;
}

std::string InstallerLogImpl::Render()
{
    wxStringOutputStream saved(nullptr, wxConvUTF8);
    m_config->Save(saved, wxConvUTF8);
    const wxString text = saved.GetString();
    const std::string lines = Utf8(text);
    std::string out;
    // The 64 bytes per key are a guess that saves reallocations; longer keys still fit, as the
    // string grows.
    out.reserve(lines.size() + (m_files.order.size() + m_folderEntries.order.size()) * 64);
    size_t start = 0;
    while (start < lines.size())
    {
        size_t end = lines.find('\n', start);
        end = end == std::string::npos ? lines.size() : end + 1;
        out.append(lines, start, end - start);
        const std::string line = lines.substr(start, end - start);
        for (BulkGroup* bulk : {&m_files, &m_folderEntries})
        {
            // Compares the whole line with its line break, so "[Files]" matches but the header of
            // a group below it does not. The keys then follow directly after the header.
            if (line != std::string("[") + bulk->name + "]\n")
                continue;
            for (const std::string* key : bulk->order)
            {
                AppendEntryName(out, *key);
                out += "=1\n";
            }
        }
        start = end;
    }
    return out;
}

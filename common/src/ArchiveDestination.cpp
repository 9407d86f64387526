/*
 * Writes, inspects and removes files and folders below one destination folder, using entry names
 * taken from an archive. SplitEntryName turns a name into components, and OpenFolder walks them
 * one by one from m_root with openat, refusing links on the way. The folder descriptors it opens
 * stay in m_folderCache, which owns them, so callers only borrow them until the cache is next
 * dropped. CreateFile writes to a temporary file that appears under its final name only through
 * OutputFile::Commit; any other ending deletes it.
 */
#include "ArchiveDestination.h"

#include "ArchiveIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>

namespace {

// Bounds the number of descriptors the cache keeps open; OpenFolder empties the whole cache on
// reaching it.
const size_t kFolderCacheLimit = 64;

mode_t ProcessUmask()
{
    // Read without changing it: umask() itself would race with other threads.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    }
    // Used when the status file cannot be read or has no Umask line.
    return 022;
}

bool IsValidUtf8(const std::string& text)
{
    // FromUTF8 yields an empty string for malformed input, so text that really is empty has to be
    // accepted first.
    return text.empty() || !wxString::FromUTF8(text.data(), text.size()).empty();
}

// Deletes depth first through descriptors, so a link inside the tree is unlinked itself and its
// target is left alone. Failures do not stop the loop: as much as possible is removed, and the
// result is false.
bool RemoveTreeAt(int parent, const std::string& name)
{
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A file or a link cannot be opened with these flags and is unlinked here. A folder that
    // cannot be opened also lands here, where unlinkat without AT_REMOVEDIR fails.
    if (fd < 0)
        return ::unlinkat(parent, name.c_str(), 0) == 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir)
    {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* entry = ::readdir(dir))
    {
        const std::string child = entry->d_name;
        if (child == "." || child == "..")
            continue;
        struct stat st {};
        if (::fstatat(fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        {
            ok = false;
            continue;
        }
        // The removal stands to the left of "&& ok" so that it still runs after an earlier
        // failure.
        if (S_ISDIR(st.st_mode))
            ok = RemoveTreeAt(fd, child) && ok;
        else
            ok = ::unlinkat(fd, child.c_str(), 0) == 0 && ok;
    }
    ::closedir(dir);
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 && ok;
}

std::atomic<unsigned> s_tempCounter{0};

} // namespace

ArchiveDestination::ArchiveDestination(const wxString& folder) : m_folder(folder), m_root(-1)
{
    while (m_folder.length() > 1 && m_folder.EndsWith("/"))
        m_folder.RemoveLast();
    // The destination itself may be reached through a link; only the components below it may not.
    // If the open fails, m_root stays -1 and OpenFolder fails from then on.
    m_root = ::open(m_folder.fn_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ArchiveDestination::~ArchiveDestination()
{
    DropCache();
    if (m_root >= 0)
        ::close(m_root);
}

void ArchiveDestination::DropCache()
{
    for (auto& entry : m_folderCache)
        ::close(entry.second);
    m_folderCache.clear();
}

// Refuses empty and absolute names, "..", backslashes, control characters and malformed UTF-8.
// Empty and "." components are dropped, so "./a//b/" gives {a, b}, and "." succeeds with no
// components, meaning the destination itself.
bool ArchiveDestination::SplitEntryName(const std::string& name, Components& parts)
{
    parts.clear();
    if (name.empty() || name[0] == '/' || !IsValidUtf8(name))
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '\\')
            return false;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return true;
}

std::string ArchiveDestination::Join(const Components& parts, size_t count)
{
    std::string joined;
    for (size_t i = 0; i < count && i < parts.size(); ++i)
    {
        if (i)
            joined += '/';
        joined += parts[i];
    }
    return joined;
}

// Works in two passes because a link may be listed after the entry that would pass through it.
// Entries with an empty name are skipped, though their hard link target is still checked.
bool ArchiveDestination::NamesAreSafe(const std::vector<NamedEntry>& entries, std::string& offending)
{
    std::set<std::string> links;
    Components parts;
    for (const NamedEntry& entry : entries)
    {
        if (!entry.name->empty() && !SplitEntryName(*entry.name, parts))
        {
            offending = *entry.name;
            return false;
        }
        // Must come before the target check, which reuses parts for the target's components.
        if (entry.isLink && !entry.name->empty())
            links.insert(Join(parts, parts.size()));
        if (entry.hardLinkTarget && !SplitEntryName(*entry.hardLinkTarget, parts))
        {
            offending = *entry.hardLinkTarget;
            return false;
        }
    }
    for (const NamedEntry& entry : entries)
    {
        if (entry.name->empty())
            continue;
        SplitEntryName(*entry.name, parts);
        // Tests proper prefixes only. With a link "a/b", the entry "a/b/c" is refused at prefix
        // "a/b", while another entry named "a/b" passes.
        for (size_t i = 1; i < parts.size(); ++i)
            if (links.count(Join(parts, i)))
            {
                offending = *entry.name;
                return false;
            }
    }
    return true;
}

wxString ArchiveDestination::Printable(const std::string& name)
{
    std::string shown = name;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    const wxString text = wxString::FromUTF8(shown.data(), shown.size());
    // Malformed UTF-8 converts to nothing, so the bytes are then shown one character each.
    return text.empty() && !shown.empty() ? wxString::From8BitData(shown.data(), shown.size()) : text;
}

// Keeps only the permission bits and applies the umask, which is read once per process. With umask
// 022, 04775 loses its set-user-ID bit to give 0775 and ends as 0755.
mode_t ArchiveDestination::SafeMode(unsigned long archiveMode)
{
    static const mode_t mask = ProcessUmask();
    return static_cast<mode_t>(archiveMode & 0777) & ~mask;
}

wxString ArchiveDestination::FullPath(const Components& parts) const
{
    wxString path = m_folder;
    for (const std::string& part : parts)
        path += "/" + wxString::FromUTF8(part);
    return path;
}

// Recurses to the parent first, so "a/b/c" opens a, then a/b, then a/b/c. Missing parents are made
// as implied folders; lastMode applies only to the last component, and only when this call creates
// it. The returned descriptor must not be closed by the caller.
int ArchiveDestination::OpenFolder(const Components& parts, size_t count, bool makeMissing,
                                   mode_t lastMode)
{
    if (m_root < 0)
        return -1;
    if (count == 0)
        return m_root;
    const std::string key = Join(parts, count);
    auto cached = m_folderCache.find(key);
    if (cached != m_folderCache.end())
        return cached->second;

    const int parent = OpenFolder(parts, count - 1, makeMissing, kImpliedFolder);
    if (parent < 0)
        return -1;
    const char* name = parts[count - 1].c_str();
    // A link or a file in a folder's place fails with an error other than ENOENT, so nothing is
    // created over it.
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && makeMissing)
    {
        const bool implied = lastMode == kImpliedFolder;
        const bool made = ::mkdirat(parent, name, implied ? 0700 : lastMode) == 0;
        // EEXIST means someone else made the folder in between; the second open decides whether it
        // is usable.
        if (!made && errno != EEXIST)
            return -1;
        fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A folder the archive does not list gets 0755, whatever the umask.
        if (fd >= 0 && made && implied)
            ::fchmod(fd, 0755);
    }
    if (fd < 0)
        return -1;
    // Dropping the cache may close parent, which is no longer needed here. The new descriptor is
    // added afterwards and so survives.
    if (m_folderCache.size() >= kFolderCacheLimit)
        DropCache();
    m_folderCache.emplace(key, fd);
    return fd;
}

int ArchiveDestination::OpenParent(const Components& parts, bool makeMissing)
{
    if (parts.empty())
        return -1;
    return OpenFolder(parts, parts.size() - 1, makeMissing, kImpliedFolder);
}

bool ArchiveDestination::MakeFolder(const Components& parts, mode_t mode)
{
    if (parts.empty())
        return m_root >= 0;
    return OpenFolder(parts, parts.size(), true, mode) >= 0;
}

bool ArchiveDestination::FolderExists(const Components& parts)
{
    return OpenFolder(parts, parts.size(), false, 0) >= 0;
}

ArchiveDestination::Content ArchiveDestination::InspectFolder(const Components& parts)
{
    const int folder = OpenFolder(parts, parts.size(), false, 0);
    if (folder < 0)
        return CONTENT_UNREADABLE;
    // Opens the folder afresh because closedir closes its descriptor, which must not be the cached
    // one. The new descriptor also starts reading at the first entry.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir)
    {
        if (fd >= 0)
            ::close(fd);
        return CONTENT_UNREADABLE;
    }
    Content content = CONTENT_EMPTY;
    while (dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // Links and entries that cannot be examined count as files, so a folder is reported as
        // empty or folders-only only when that was established.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        {
            content = CONTENT_FOLDERS_ONLY;
            continue;
        }
        content = CONTENT_HAS_FILE;
        break;
    }
    ::closedir(dir);
    return content;
}

bool ArchiveDestination::RemoveFolder(const Components& parts)
{
    if (parts.empty())
        return false; // never the destination itself
    const int parent = OpenParent(parts, false);
    if (parent < 0)
        return false;
    // Descriptors cached for folders inside the removed one would point at nothing.
    DropCache();
    // The first parent descriptor may have been closed with the cache, so it is looked up again.
    const int again = OpenParent(parts, false);
    return again >= 0 && RemoveTreeAt(again, parts.back());
}

// Discards whatever the OutputFile was still writing, then opens a new temporary file in the
// target folder, where a rename can put it in place.
bool ArchiveDestination::CreateFile(const Components& parts, bool makeParents, OutputFile& file)
{
    file.Abort();
    const int parent = OpenParent(parts, makeParents);
    if (parent < 0)
        return false;
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), ".%d.%u.part", static_cast<int>(::getpid()),
                  s_tempCounter.fetch_add(1));
    // Process id and counter keep names apart: "a.txt" may become ".a.txt.41.0.part". Cutting the
    // name at 200 bytes leaves room for the suffix within the usual 255-byte limit.
    const std::string tempName = "." + parts.back().substr(0, 200) + suffix;
    const int fd = ::openat(parent, tempName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The folder may leave the cache while the file is written; keep our own handle.
    file.m_dir = ::dup(parent);
    file.m_fd = fd;
    file.m_tempName = tempName;
    file.m_name = parts.back();
    return true;
}

ArchiveDestination::OutputFile::~OutputFile()
{
    Abort();
}

bool ArchiveDestination::OutputFile::Write(const void* data, size_t size)
{
    return archive_io::WriteAll(m_fd, data, size);
}

// Sets the mode, closes and renames, in that order, so the final name never shows a file with the
// temporary 0600 mode. A failed close counts as a failed write. Afterwards both descriptors are
// -1, which leaves the destructor's Abort nothing to do.
bool ArchiveDestination::OutputFile::Commit(mode_t mode)
{
    if (m_fd < 0)
        return false;
    bool ok = ::fchmod(m_fd, mode) == 0;
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    // A folder of the same name stays; rename refuses to replace it.
    ok = ok && ::renameat(m_dir, m_tempName.c_str(), m_dir, m_name.c_str()) == 0;
    if (!ok)
        ::unlinkat(m_dir, m_tempName.c_str(), 0);
    ::close(m_dir);
    m_dir = -1;
    return ok;
}

// Can be called repeatedly: each descriptor is reset once closed. The temporary file is unlinked
// before m_dir is closed, since its name is relative to that folder.
void ArchiveDestination::OutputFile::Abort()
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
        ::unlinkat(m_dir, m_tempName.c_str(), 0);
    }
    if (m_dir >= 0)
    {
        ::close(m_dir);
        m_dir = -1;
    }
}

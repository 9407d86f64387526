/*
 * Writes archive entries below one destination folder and removes folder trees. An entry name is
 * split into components, and OpenFolder then opens them one at a time, each relative to the
 * descriptor above and refusing links, so an entry cannot lead out of the destination through one.
 * The descriptors of the last path walked are shared state: a returned one is borrowed, and a
 * later call may close it. A new file is written under its own name, or beside an existing one and
 * renamed over it once complete.
 */
#include "archive/ArchiveDestination.h"

#include "platform/FileIo.h"
#include "platform/FileModes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

bool IsValidUtf8(const std::string& text)
{
    // Plain ASCII needs no conversion to tell.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return true;
    // FromUTF8 gives an empty string for malformed bytes. An empty text does not get here, as
    // all_of is true for it.
    return !wxString::FromUTF8(text.data(), text.size()).empty();
}

// With O_NOFOLLOW the open fails on a link, even one that points to a folder, so going down name
// by name stays inside the tree.
const int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Deepest levels of a walk that keep their descriptor, and how many evenly spaced
// levels above them keep theirs (the spacing grows with the depth).
const size_t kWalkWindow = 8;
const size_t kWalkCheckpoints = 128;

// One folder on the way down; device and inode identify it when the removal comes back up through
// "..".
struct TreeLevel
{
    std::string name; // in the level above
    dev_t dev;
    ino_t ino;
    std::set<std::string> stuck; // sub-folders that could not be removed
};

// The first sub-folder of the folder not yet given up on; files are removed on the way.
bool NextSubfolder(int fd, TreeLevel& level, std::string& next, bool& ok)
{
    // Opening "." gives the listing its own descriptor and position, so each call reads from the
    // start and closedir leaves fd open.
    platform::FileDescriptor list(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = list ? ::fdopendir(list.Get()) : nullptr;
    if (!dir)
    {
        ok = false;
        return false;
    }
    list.Release(); // the listing owns it now
    bool found = false;
    while (dirent* entry = ::readdir(dir))
    {
        const char* child = entry->d_name;
        if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0 || level.stuck.count(child))
            continue;
        struct stat st {};
        if (::fstatat(fd, child, &st, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno != ENOENT)
            {
                ok = false;
                level.stuck.insert(child);
            }
            continue;
        }
        if (S_ISDIR(st.st_mode))
        {
            next = child;
            found = true;
            break;
        }
        if (::unlinkat(fd, child, 0) != 0 && errno != ENOENT)
        {
            ok = false;
            // Files that cannot go share the set with folders. Without it a stuck folder would be
            // returned again and again, and the removal would not end.
            level.stuck.insert(child);
        }
    }
    ::closedir(dir);
    return found;
}

// Removes parent/name and everything below it holding one descriptor at a time, so
// depth costs neither descriptors nor path length. Going up is checked against the
// folder we came down from: a tree moved while it is removed stops the removal.
bool RemoveTreeAt(int parent, const std::string& name)
{
    platform::FileDescriptor fd(::openat(parent, name.c_str(), kDirFlags));
    // A file or link under this name fails with ENOTDIR or ELOOP and is unlinked itself; a link's
    // target is left alone.
    if (!fd)
        return (errno == ENOTDIR || errno == ELOOP) && ::unlinkat(parent, name.c_str(), 0) == 0;
    std::vector<TreeLevel> levels;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return false;
    levels.push_back({name, st.st_dev, st.st_ino, {}});
    bool ok = true;
    for (;;)
    {
        std::string next;
        if (NextSubfolder(fd.Get(), levels.back(), next, ok))
        {
            platform::FileDescriptor child(::openat(fd.Get(), next.c_str(), kDirFlags));
            if (!child || ::fstat(child.Get(), &st) != 0)
            {
                // A folder that cannot be opened may still be empty, and then goes without being
                // read.
                if (::unlinkat(fd.Get(), next.c_str(), AT_REMOVEDIR) != 0)
                {
                    ok = false;
                    levels.back().stuck.insert(next);
                }
                continue;
            }
            // Taking over the child closes its parent, which is opened again through ".." on the
            // way back. For a/b/c the levels grow to a, b, c, and the folders go in the order c,
            // b, a.
            fd = std::move(child);
            levels.push_back({next, st.st_dev, st.st_ino, {}});
            continue;
        }
        // This folder holds nothing more that can go: leave it and remove it.
        const std::string done = levels.back().name;
        levels.pop_back();
        if (levels.empty())
        {
            fd.Reset();
            return ::unlinkat(parent, done.c_str(), AT_REMOVEDIR) == 0 && ok;
        }
        platform::FileDescriptor up(::openat(fd.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        fd.Reset();
        if (!up || ::fstat(up.Get(), &st) != 0 || st.st_dev != levels.back().dev || st.st_ino != levels.back().ino)
            return false;
        fd = std::move(up);
        if (::unlinkat(fd.Get(), done.c_str(), AT_REMOVEDIR) != 0)
        {
            ok = false;
            levels.back().stuck.insert(done);
        }
    }
}

std::atomic<unsigned> s_tempCounter{0};

} // namespace

ArchiveDestination::ArchiveDestination(const wxString& folder) : m_folder(folder)
{
    while (m_folder.length() > 1 && m_folder.EndsWith("/"))
        m_folder.RemoveLast();
    // A missing destination is not created: m_root stays closed and OpenFolder returns -1. Links
    // are followed here, so the destination itself may be one.
    m_root.Reset(::open(m_folder.fn_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const wxScopedCharBuffer utf8 = m_folder.utf8_str();
    m_folderUtf8.assign(utf8.data(), utf8.length());
}

ArchiveDestination::~ArchiveDestination()
{
    TruncateWalk(0);
}

// Drops the levels beyond the given count from both lists, which must stay the same length. The
// scratch level is closed too, whatever the count.
void ArchiveDestination::TruncateWalk(size_t levels)
{
    m_scratchFd.Reset();
    while (m_walkFds.size() > levels)
    {
        m_walkFds.pop_back();
        m_walkNames.pop_back();
    }
}

// Splits off the last name to remove it relative to its parent: "/tmp/out/" gives "/tmp" and
// "out". The root, a path without a slash and a last name of "." or ".." are refused.
bool ArchiveDestination::RemoveTree(const wxString& folder)
{
    wxString path = folder;
    while (path.length() > 1 && path.EndsWith("/"))
        path.RemoveLast();
    const int slash = path.Find('/', true);
    if (slash == wxNOT_FOUND || path == "/")
        return false;
    const wxString parentPath = slash == 0 ? wxString("/") : path.Left(static_cast<size_t>(slash));
    const std::string name(path.Mid(static_cast<size_t>(slash) + 1).fn_str());
    if (name.empty() || name == "." || name == "..")
        return false;
    const platform::FileDescriptor parent(::open(parentPath.fn_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return parent && RemoveTreeAt(parent.Get(), name);
}

// Drops empty and "." components: "a//b/./c/" gives a, b, c, while "./" gives no components but
// still true. An absolute path, "..", a backslash, a control character or malformed UTF-8 gives
// false; parts may then hold the components before "..".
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
        const size_t length = end - start;
        const bool dot = length >= 1 && length <= 2 && name[start] == '.' && name[end - 1] == '.';
        if (dot && length == 2)
            return false; // ".."
        if (length > 0 && !dot)
            parts.emplace_back(name, start, length);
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

// Looks at the whole list, so a link is found whether it comes before or after the entries below
// it. Joined names are compared, which makes "a/./b" equal to "a/b"; offending gets the joined
// form for an entry below a link, the raw name otherwise.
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
        if (entry.isLink && !entry.name->empty())
            links.insert(Join(parts, parts.size()));
        if (entry.hardLinkTarget && !SplitEntryName(*entry.hardLinkTarget, parts))
        {
            offending = *entry.hardLinkTarget;
            return false;
        }
    }
    if (links.empty())
        return true;
    // An entry lies below a link when its joined name starts with the link's and a '/'.
    std::set<std::string> names;
    for (const NamedEntry& entry : entries)
    {
        if (entry.name->empty())
            continue;
        SplitEntryName(*entry.name, parts);
        names.insert(Join(parts, parts.size()));
    }
    for (const std::string& link : links)
    {
        const std::string below = link + "/";
        // The first name not less than "a/" lies below link "a" if one does: among "a", "a.txt"
        // and "a/b" it is "a/b", because '.' sorts before '/'.
        auto found = names.lower_bound(below);
        if (found != names.end() && found->compare(0, below.size(), below) == 0)
        {
            offending = *found;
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
    // Malformed UTF-8 converts to an empty text; showing one character per byte keeps the name
    // visible.
    return text.empty() && !shown.empty() ? wxString::From8BitData(shown.data(), shown.size()) : text;
}

// Keeps just the nine permission bits, so set-user-id is dropped: 04777 with umask 022 gives 0755.
// The umask is taken at the first call and reused.
mode_t ArchiveDestination::SafeMode(unsigned long archiveMode)
{
    static const mode_t mask = static_cast<mode_t>(platform::ProcessUmask());
    return static_cast<mode_t>(archiveMode & 0777) & ~mask;
}

wxString ArchiveDestination::FullPath(const Components& parts) const
{
    std::string tail;
    for (const std::string& part : parts)
    {
        tail += '/';
        tail += part;
    }
    return m_folder + wxString::FromUTF8(tail.data(), tail.size());
}

std::string ArchiveDestination::FullPathUtf8(const Components& parts, size_t count) const
{
    std::string path = m_folderUtf8;
    for (size_t i = 0; i < count && i < parts.size(); ++i)
    {
        path += '/';
        path += parts[i];
    }
    return path;
}

// Returns the folder made of the first count components, or -1. The descriptor belongs to the
// root, the walk or the scratch level: callers must not close it, and must duplicate it to keep it
// past later calls. lastMode applies to the last folder, and only if it is created here.
int ArchiveDestination::OpenFolder(const Components& parts, size_t count, bool makeMissing,
                                   mode_t lastMode)
{
    if (!m_root)
        return -1;
    if (count == 0)
        return m_root.Get();
    // With a/b/c on the walk and a/b/d asked for, common is 2 and the walk goes on from b.
    size_t common = 0;
    while (common < count && common < m_walkNames.size() && m_walkNames[common] == parts[common])
        ++common;
    if (common == count)
    {
        // A folder on the walk: the walk stays as it is (deep entries come in any
        // order), and a level without a descriptor is reached from the nearest above.
        if (m_walkFds[count - 1])
            return m_walkFds[count - 1].Get();
        size_t held = count - 1;
        while (held > 0 && !m_walkFds[held - 1])
            --held;
        const int start = held == 0 ? m_root.Get() : m_walkFds[held - 1].Get();
        // The levels below the nearest held one are opened one from the other; only
        // the last stays open, as the scratch level.
        platform::FileDescriptor opened;
        int current = start;
        for (size_t i = held; i < count && current >= 0; ++i)
        {
            opened.Reset(::openat(current, parts[i].c_str(), kDirFlags));
            current = opened.Get();
        }
        if (opened)
        {
            m_scratchFd = std::move(opened);
            return m_scratchFd.Get();
        }
        // Gone since it was walked: walk it again below.
    }
    // Go on from the deepest folder of the walk still open within the common part.
    size_t from = common;
    while (from > 0 && !m_walkFds[from - 1])
        --from;
    // Matching levels below the nearest open one are dropped as well; the loop opens them again
    // and keeps names and descriptors in step.
    TruncateWalk(from);
    if (from == count)
        return m_walkFds[count - 1].Get();
    int current = from == 0 ? m_root.Get() : m_walkFds[from - 1].Get();
    for (size_t i = from; i < count; ++i)
    {
        const char* name = parts[i].c_str();
        int fd = ::openat(current, name, kDirFlags);
        if (fd < 0 && errno == ENOENT && makeMissing)
        {
            const mode_t mode = i + 1 == count ? lastMode : kImpliedFolder;
            const bool implied = mode == kImpliedFolder;
            // EEXIST means the name appeared after the failed open; opening again decides whether
            // it is a folder. The callback hears only of folders made here.
            const bool made = ::mkdirat(current, name, implied ? 0700 : mode) == 0;
            if (!made && errno != EEXIST)
                return -1;
            if (made && m_folderCreated)
                m_folderCreated(parts, i + 1);
            fd = ::openat(current, name, kDirFlags);
            // A folder the archive does not list gets 0755, whatever the umask.
            if (fd >= 0 && made && implied)
                ::fchmod(fd, 0755);
        }
        if (fd < 0)
            return -1;
        m_walkNames.push_back(parts[i]);
        m_walkFds.emplace_back(fd);
        if (m_walkFds.size() > kWalkWindow)
        {
            // The level that has just left the window: with 12 levels, old is 12 - 1 - 8 = 3.
            // Spacing 4 keeps it, as 4 % 4 is 0; spacing 8 closes it. Its name stays, so later
            // paths still match.
            const size_t old = m_walkFds.size() - 1 - kWalkWindow;
            if ((old + 1) % m_checkpointSpacing != 0)
                m_walkFds[old].Reset();
        }
        if (m_walkFds.size() > m_checkpointSpacing * kWalkCheckpoints)
        {
            // Deeper still: keep every other level kept so far, so the descriptors
            // held stay bounded.
            m_checkpointSpacing *= 2;
            // At 129 levels and spacing 1 the spacing becomes 2: of indices 0 to 120 the even ones
            // close, and 121 to 128 are the window.
            for (size_t level = 0; level + kWalkWindow < m_walkFds.size(); ++level)
                if ((level + 1) % m_checkpointSpacing != 0)
                    m_walkFds[level].Reset();
        }
        current = fd;
    }
    return current;
}

int ArchiveDestination::OpenParent(const Components& parts, bool makeMissing)
{
    if (parts.empty())
        return -1;
    return OpenFolder(parts, parts.size() - 1, makeMissing, kImpliedFolder);
}

// An existing folder keeps its mode. No components means the destination itself.
bool ArchiveDestination::MakeFolder(const Components& parts, mode_t mode)
{
    if (parts.empty())
        return m_root.IsOpen();
    return OpenFolder(parts, parts.size(), true, mode) >= 0;
}

// A link to a folder, or a folder that cannot be opened for reading, counts as absent.
bool ArchiveDestination::FolderExists(const Components& parts)
{
    return OpenFolder(parts, parts.size(), false, 0) >= 0;
}

// Looks one level deep. A link, or an entry whose type cannot be read, counts as a file, and the
// first such entry settles the answer.
ArchiveDestination::Content ArchiveDestination::InspectFolder(const Components& parts)
{
    const int folder = OpenFolder(parts, parts.size(), false, 0);
    if (folder < 0)
        return CONTENT_UNREADABLE;
    platform::FileDescriptor list(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = list ? ::fdopendir(list.Get()) : nullptr;
    if (!dir)
        return CONTENT_UNREADABLE;
    const int fd = list.Release(); // the listing owns it now
    Content content = CONTENT_EMPTY;
    while (dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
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
    // The walk ends at the parent: it must hold nothing inside the removed folder.
    TruncateWalk(parts.size() - 1);
    return RemoveTreeAt(parent, parts.back());
}

// OpenFolder reports components and a count; the wrapper turns them into a full path. It captures
// this, so the object must stay at its address while the callback is set.
void ArchiveDestination::SetFolderCreated(std::function<void(const wxString&)> created)
{
    if (!created)
    {
        m_folderCreated = nullptr;
        return;
    }
    m_folderCreated = [this, created](const Components& parts, size_t count) {
        created(FullPath(Components(parts.begin(), parts.begin() + static_cast<long>(count))));
    };
}

namespace {

// A new name is written in place: no good file stands there to be kept whole. An
// existing name gets a file beside it (tempName), renamed over it once complete.
int OpenNewFile(int parent, const std::string& name, mode_t mode, std::string& tempName)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    tempName.clear();
    int fd = ::openat(parent, name.c_str(), flags, mode);
    // O_EXCL fails on an existing name, a link included. For "a.txt" the second name is like
    // ".a.txt.1234.0.part"; the cut at 200 bytes leaves room for the suffix within the usual limit
    // of 255.
    if (fd < 0 && errno == EEXIST)
    {
        char suffix[32];
        std::snprintf(suffix, sizeof(suffix), ".%d.%u.part", static_cast<int>(::getpid()),
                      s_tempCounter.fetch_add(1));
        tempName = "." + name.substr(0, 200) + suffix;
        fd = ::openat(parent, tempName.c_str(), flags, mode);
    }
    return fd;
}

} // namespace

// Abort first drops an unfinished file the object still holds. The caller then uses Write and ends
// with Commit; without that the destructor removes the file.
bool ArchiveDestination::CreateFile(const Components& parts, bool makeParents, OutputFile& file, mode_t mode)
{
    file.Abort();
    const int parent = OpenParent(parts, makeParents);
    if (parent < 0)
        return false;
    std::string tempName;
    const int fd = OpenNewFile(parent, parts.back(), mode, tempName);
    if (fd < 0)
        return false;
    // The walk may close the folder while the file is written; keep our own handle.
    file.m_dir.Reset(::dup(parent));
    file.m_fd.Reset(fd);
    file.m_mode = mode;
    file.m_tempName = tempName;
    file.m_name = parts.back();
    return true;
}

// After WHOLE_WRITTEN_BESIDE the data stands under besideName, which the caller hands to
// PutInPlace, or to Discard to drop it.
ArchiveDestination::WholeFileResult ArchiveDestination::WriteWholeFile(const Components& parts, const void* data,
                                                                       size_t size, mode_t mode,
                                                                       std::string& besideName)
{
    const int parent = OpenParent(parts, true);
    if (parent < 0)
        return WHOLE_NO_FOLDER;
    platform::FileDescriptor file(OpenNewFile(parent, parts.back(), mode, besideName));
    if (!file)
        return WHOLE_NOT_CREATED;
    bool ok = platform::WriteAll(file.Get(), data, size);
    // Close stands first so that it runs after a failed write too; its own result counts because a
    // write error can surface there.
    ok = file.Close() && ok;
    if (!ok)
    {
        ::unlinkat(parent, (besideName.empty() ? parts.back() : besideName).c_str(), 0);
        return WHOLE_NOT_WRITTEN;
    }
    return besideName.empty() ? WHOLE_WRITTEN : WHOLE_WRITTEN_BESIDE;
}

// The rename replaces an old file in one step. On failure the file beside it is removed and the
// old one stays.
bool ArchiveDestination::PutInPlace(const Components& parts, const std::string& besideName)
{
    const int parent = OpenParent(parts, false);
    if (parent < 0)
        return false;
    // A folder of the same name stays; rename refuses to replace it.
    if (::renameat(parent, besideName.c_str(), parent, parts.back().c_str()) == 0)
        return true;
    ::unlinkat(parent, besideName.c_str(), 0);
    return false;
}

void ArchiveDestination::Discard(const Components& parts, const std::string& writtenName)
{
    const int parent = OpenParent(parts, false);
    if (parent >= 0)
        ::unlinkat(parent, writtenName.c_str(), 0);
}

ArchiveDestination::OutputFile::~OutputFile()
{
    Abort();
}

// After false the partial file stays open. Commit does not look back at earlier writes, so the
// caller must Abort.
bool ArchiveDestination::OutputFile::Write(const void* data, size_t size)
{
    return platform::WriteAll(m_fd.Get(), data, size);
}

// Sets the mode if it differs from the one given at creation, closes, then renames, so a failure
// on the way leaves an existing file untouched and removes the new one.
bool ArchiveDestination::OutputFile::Commit(mode_t mode)
{
    if (!m_fd)
        return false;
    bool ok = (mode == m_mode || ::fchmod(m_fd.Get(), mode) == 0);
    ok = m_fd.Close() && ok;
    const std::string& written = m_tempName.empty() ? m_name : m_tempName;
    // A folder of the same name stays; rename refuses to replace it.
    ok = ok && (m_tempName.empty() || ::renameat(m_dir.Get(), m_tempName.c_str(), m_dir.Get(), m_name.c_str()) == 0);
    if (!ok)
        ::unlinkat(m_dir.Get(), written.c_str(), 0);
    m_dir.Reset();
    return ok;
}

// Acts only while the file is open, so a second call does nothing. The unlink goes through m_dir,
// which is therefore released last.
void ArchiveDestination::OutputFile::Abort()
{
    if (m_fd)
    {
        m_fd.Reset();
        ::unlinkat(m_dir.Get(), (m_tempName.empty() ? m_name : m_tempName).c_str(), 0);
    }
    m_dir.Reset();
}

#pragma once

#include "platform/FileDescriptor.h"

#include <wx/string.h>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// File-system operations of an extraction, confined to one destination folder: every
// path is a list of checked components walked from the destination's descriptor, no
// symbolic link is ever followed, and a file that replaces another appears only
// complete (written beside its name, then renamed over it). The last folder walked
// stays open, so entries of one folder, or of a deep tree, cost no walk from the root.
class ArchiveDestination
{
public:
    using Components = std::vector<std::string>;

    explicit ArchiveDestination(const wxString& folder);
    ~ArchiveDestination();

    ArchiveDestination(const ArchiveDestination&) = delete;
    ArchiveDestination& operator=(const ArchiveDestination&) = delete;

    bool IsOpen() const { return m_root.IsOpen(); }

    // Splits an archive entry name into components. False for a name that could
    // reach outside the destination or forge a record line: an absolute path, a ".."
    // component, a backslash, a control character or text that is not UTF-8. "." and
    // empty components are dropped, so "./" gives no components (the destination).
    static bool SplitEntryName(const std::string& name, Components& parts);

    // Components joined with '/' (the first count of them).
    static std::string Join(const Components& parts, size_t count);

    struct NamedEntry
    {
        const std::string* name;
        bool isLink;
        const std::string* hardLinkTarget; // checked like a name when given
    };
    // True when every name (and hard-link target) can be split, and no entry lies
    // below an entry that the archive itself declares a symbolic link.
    static bool NamesAreSafe(const std::vector<NamedEntry>& entries, std::string& offending);

    // A refused name as it may be logged: control characters shown as '?'.
    static wxString Printable(const std::string& name);

    // The permission bits a new file or folder gets: the archive's mode without
    // setuid, setgid and sticky, under the process's umask.
    static mode_t SafeMode(unsigned long archiveMode);

    // The mode of a folder the archive has no entry of: 0755, whatever the umask.
    static const mode_t kImpliedFolder = static_cast<mode_t>(-1);

    // Makes the folder and its missing parents (parents as implied folders, the folder
    // itself with mode under the umask). An existing folder keeps its permissions.
    bool MakeFolder(const Components& parts, mode_t mode);
    bool FolderExists(const Components& parts);

    enum Content
    {
        CONTENT_EMPTY,
        CONTENT_FOLDERS_ONLY,
        CONTENT_HAS_FILE,
        CONTENT_UNREADABLE
    };
    // What an existing folder directly holds (anything not a folder counts as a file).
    Content InspectFolder(const Components& parts);
    // Removes the folder's content and the folder itself, never following links.
    bool RemoveFolder(const Components& parts);

    // Removes a folder with everything in it, walking by descriptors, so a tree whose
    // paths are longer than the system's path limit goes as well. Never follows a link.
    static bool RemoveTree(const wxString& folder);

    // Called with the full path of every folder this destination makes (parents made
    // on the way included), so that each can be recorded.
    void SetFolderCreated(std::function<void(const wxString&)> created);
    // The same with the folder's components (the first count of parts): no text is
    // built, so it serves a destination used off the main thread.
    using FolderCreatedParts = std::function<void(const Components& parts, size_t count)>;
    void SetFolderCreatedParts(FolderCreatedParts created) { m_folderCreated = std::move(created); }

    // An output file being written; Commit puts it in place under its name.
    class OutputFile
    {
    public:
        OutputFile() = default;
        ~OutputFile();
        OutputFile(const OutputFile&) = delete;
        OutputFile& operator=(const OutputFile&) = delete;

        bool IsOpen() const { return m_fd.IsOpen(); }
        int Descriptor() const { return m_fd.Get(); }
        bool Write(const void* data, size_t size);
        // Sets the mode when it differs from the one the file was made with.
        bool Commit(mode_t mode);
        void Abort();

    private:
        friend class ArchiveDestination;
        platform::FileDescriptor m_fd;
        platform::FileDescriptor m_dir;
        mode_t m_mode = 0600;
        std::string m_tempName; // empty when the file was new: written under its name
        std::string m_name;
    };

    // Opens a new output file for the entry, made with the given mode (a mode without
    // write permission still gives a writable descriptor); the parent folders are made
    // first when makeParents is set, else they must exist.
    bool CreateFile(const Components& parts, bool makeParents, OutputFile& file, mode_t mode = 0600);

    // A whole file written at once, with the fewest calls: a new name is made with its
    // final mode and written in place; over an existing name the file is written
    // beside it (besideName), for the caller to put in place or drop, so that nothing
    // good is replaced before the caller says so. Missing parents are made.
    enum WholeFileResult
    {
        WHOLE_WRITTEN,
        WHOLE_WRITTEN_BESIDE,
        WHOLE_NO_FOLDER, // a parent folder could not be made or opened
        WHOLE_NOT_CREATED,
        WHOLE_NOT_WRITTEN
    };
    WholeFileResult WriteWholeFile(const Components& parts, const void* data, size_t size, mode_t mode,
                                   std::string& besideName);
    // Renames a file written beside its name over it; a file that cannot be put in
    // place is removed.
    bool PutInPlace(const Components& parts, const std::string& besideName);
    // Removes a file this extraction wrote (under its name or beside it).
    void Discard(const Components& parts, const std::string& writtenName);

    // The entry's full path for logs and the install record.
    wxString FullPath(const Components& parts) const;
    // The same in UTF-8, of the first count of parts.
    std::string FullPathUtf8(const Components& parts, size_t count = static_cast<size_t>(-1)) const;

private:
    // Descriptor of the folder holding the last component (owned by the walk, valid
    // until the next call), or -1.
    int OpenParent(const Components& parts, bool makeMissing);
    int OpenFolder(const Components& parts, size_t count, bool makeMissing, mode_t lastMode);
    // Keeps the first levels of the walk, closing the others.
    void TruncateWalk(size_t levels);

    wxString m_folder;
    std::string m_folderUtf8;
    platform::FileDescriptor m_root;
    // The folders of the last walk from the destination: names and descriptors (none
    // held where closed: only the deepest few and evenly spaced levels above them stay
    // open, so a deep tree needs no descriptor per level).
    std::vector<std::string> m_walkNames;
    std::vector<platform::FileDescriptor> m_walkFds;
    platform::FileDescriptor m_scratchFd; // a level of the walk opened for one call
    size_t m_checkpointSpacing = 8;
    FolderCreatedParts m_folderCreated;
};

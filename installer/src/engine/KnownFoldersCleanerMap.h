#pragma once

#include <wx/string.h>

#include <map>

// Orders folders deepest first (more '/' and '\\' separators first), so that a folder
// is removed before its parent; distinct paths of equal depth stay distinct entries.
struct CmpByFoldersCount
{
    bool operator()(const wxString& a, const wxString& b) const;
};

// Files and folders that the installer made for itself and that go when the engine is
// destroyed. A true flag means remove, false keep.
class KnownFoldersCleanerMap
{
public:
    typedef std::map<wxString, bool, CmpByFoldersCount> FoldersMap;
    typedef std::map<wxString, bool> FilesMap;

    KnownFoldersCleanerMap() = default;
    // Removes the files marked true, then the folders marked true that are empty by
    // then, deepest first. Nothing else is touched.
    ~KnownFoldersCleanerMap();

    KnownFoldersCleanerMap(const KnownFoldersCleanerMap&) = delete;
    KnownFoldersCleanerMap& operator=(const KnownFoldersCleanerMap&) = delete;

    // A path is registered once; a later "keep" (false) wins over an earlier remove.
    void AddFolder(const wxString& path, bool remove);
    void AddFile(const wxString& path, bool remove);

    const FoldersMap& GetFolders() const { return m_folders; }
    const FilesMap& GetFiles() const { return m_files; }

private:
    FoldersMap m_folders;
    FilesMap m_files;
};

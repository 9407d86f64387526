#include "engine/KnownFoldersCleanerMap.h"

#include "files/FileHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename Map>
void Register(Map& map, const wxString& path, bool remove)
{
    typename Map::iterator it = map.find(path);
    if (it == map.end())
        map.insert(std::make_pair(path, remove));
    else if (!remove)
        it->second = false;
}

} // namespace

bool CmpByFoldersCount::operator()(const wxString& a, const wxString& b) const
{
    const size_t depthA = PathSeparatorCount(a);
    const size_t depthB = PathSeparatorCount(b);
    if (depthA != depthB)
        return depthA > depthB;
    return a < b;
}

void KnownFoldersCleanerMap::AddFolder(const wxString& path, bool remove)
{
    Register(m_folders, path, remove);
}

void KnownFoldersCleanerMap::AddFile(const wxString& path, bool remove)
{
    Register(m_files, path, remove);
}

KnownFoldersCleanerMap::~KnownFoldersCleanerMap()
{
    for (FilesMap::const_iterator it = m_files.begin(); it != m_files.end(); ++it)
    {
        struct stat st;
        // A folder at a file's path is not ours to remove; a link goes, not its target.
        if (it->second && ::lstat(it->first.fn_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            ::unlink(it->first.fn_str());
    }
    // Only empty folders go: what is still inside (the installed application, a kept
    // file, the user's data, folders made by others) stays, and so does the folder.
    for (FoldersMap::const_iterator it = m_folders.begin(); it != m_folders.end(); ++it)
    {
        if (it->second)
            ::rmdir(it->first.fn_str());
    }
}

/*
 * Adds each path met to the caller's array if its flag bit is set, and continues the traversal
 * either way.
 */
#include "steps/DirTraverserFilesFolders.h"

namespace internal {

wxDirTraverseResult wxDirTraverserFilesFolders::OnFile(const wxString& filename)
{
    if (m_flags & COLLECT_FILES)
        m_result.Add(filename);
    return wxDIR_CONTINUE;
}

wxDirTraverseResult wxDirTraverserFilesFolders::OnDir(const wxString& dirname)
{
    if (m_flags & COLLECT_FOLDERS)
        m_result.Add(dirname);
    return wxDIR_CONTINUE;
}

} // namespace internal

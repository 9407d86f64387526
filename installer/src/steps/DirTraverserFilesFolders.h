#pragma once

#include <wx/arrstr.h>
#include <wx/dir.h>

namespace internal {

// Collects the paths a folder traversal meets: files (bit 0), folders (bit 1), or
// both. Always descends, so nested bundles are found too.
class wxDirTraverserFilesFolders : public wxDirTraverser
{
public:
    enum
    {
        COLLECT_FILES = 1,
        COLLECT_FOLDERS = 2
    };

    wxDirTraverserFilesFolders(wxArrayString& result, int flags) : m_result(result), m_flags(flags) {}

    wxDirTraverseResult OnFile(const wxString& filename) override;
    wxDirTraverseResult OnDir(const wxString& dirname) override;

private:
    wxArrayString& m_result;
    int m_flags;
};

} // namespace internal

#pragma once

#include <wx/string.h>

#include <vector>

namespace log_private {

// Folders waiting for the next flush of the install record, in the order recorded
// (duplicates kept).
struct loggerPathSort
{
    std::vector<wxString> paths;

    // Deepest first: more separators ('/' or '\') sort earlier.
    void SortDeepestFirst();
};

} // namespace log_private

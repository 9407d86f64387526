#pragma once

#include <string>
#include <vector>

namespace log_private {

// Folders waiting for the next flush of the install record, in the order recorded
// (duplicates kept), as UTF-8 with '/' already replaced by '\'.
struct loggerPathSort
{
    std::vector<std::string> paths;

    // Deepest first: more separators ('/' or '\') sort earlier.
    void SortDeepestFirst();
};

} // namespace log_private

#include "LoggerPathSort.h"

#include <algorithm>

namespace log_private {

namespace {
size_t SeparatorCount(const wxString& path)
{
    size_t count = 0;
    for (wxString::const_iterator it = path.begin(); it != path.end(); ++it)
        if (*it == '/' || *it == '\\')
            ++count;
    return count;
}
} // namespace

void loggerPathSort::SortDeepestFirst()
{
    std::sort(paths.begin(), paths.end(), [](const wxString& a, const wxString& b) {
        return SeparatorCount(a) > SeparatorCount(b);
    });
}

} // namespace log_private

/*
 * Orders the waiting folders by separator count, highest first; equal counts have no guaranteed
 * order.
 */
#include "LoggerPathSort.h"

#include "FileHelpers.h"

#include <algorithm>

namespace log_private {

void loggerPathSort::SortDeepestFirst()
{
    std::sort(paths.begin(), paths.end(), [](const wxString& a, const wxString& b) {
        return PathSeparatorCount(a) > PathSeparatorCount(b);
    });
}

} // namespace log_private

/*
 * Reorders the waiting folders by the number of separators in their paths, so that a folder comes
 * before its parents. "\a", "\a\b\c" and "\a\b" count 1, 3 and 2, and come out as "\a\b\c",
 * "\a\b", "\a".
 */
#include "record/LoggerPathSort.h"

#include <algorithm>
#include <utility>

namespace log_private {

void loggerPathSort::SortDeepestFirst()
{
    // Counted once per path: deep trees have long paths and many of them.
    std::vector<std::pair<size_t, size_t>> depths; // separators, index
    depths.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        depths.emplace_back(static_cast<size_t>(std::count_if(paths[i].begin(), paths[i].end(),
                                                              [](char c) { return c == '/' || c == '\\'; })),
                            i);
    // Stable, so folders of equal depth keep the order in which they were recorded.
    std::stable_sort(depths.begin(), depths.end(),
                     [](const std::pair<size_t, size_t>& a, const std::pair<size_t, size_t>& b) {
                         return a.first > b.first;
                     });
    std::vector<std::string> sorted;
    sorted.reserve(paths.size());
    for (const auto& depth : depths)
        sorted.push_back(std::move(paths[depth.second]));
    paths.swap(sorted);
}

} // namespace log_private

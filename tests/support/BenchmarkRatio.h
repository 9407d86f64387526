#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace tessel_test {

// Wall time of the work in seconds.
inline double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times of the project and of the reference tool, one pair per round, measured in
// turn in one process; printed as the median of project time / tool time with its
// range, so one noisy round cannot decide the figure.
struct RoundTimes
{
    std::vector<double> project, tool;

    void Add(double projectSeconds, double toolSeconds)
    {
        project.push_back(projectSeconds);
        tool.push_back(toolSeconds);
    }

    static double Median(std::vector<double> values)
    {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    std::vector<double> Ratios() const
    {
        std::vector<double> ratios;
        for (size_t i = 0; i < project.size() && i < tool.size(); ++i)
            ratios.push_back(tool[i] > 0 ? project[i] / tool[i] : 0);
        return ratios;
    }

    double MedianRatio() const { return Median(Ratios()); }

    void Print(const char* label) const
    {
        const std::vector<double> ratios = Ratios();
        if (ratios.empty())
            return;
        const auto range = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("%-34s time ratio project/tool: median %.2f (range %.2f-%.2f, %zu rounds); "
                    "project %.3f s, tool %.3f s (medians)\n",
                    label, MedianRatio(), *range.first, *range.second, ratios.size(), Median(project),
                    Median(tool));
        std::fflush(stdout);
    }
};

} // namespace tessel_test

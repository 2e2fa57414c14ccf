#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The middle value; the mean of the two middle ones for an even count.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians of a reference and a run timed in turn, so whatever else the machine does
// meanwhile (another process, what the caches hold) falls on both alike.
struct Alternated
{
    double reference;
    double run;
};

// Times reference() and run() in turn, repetitions times each; both return seconds.
template <class Reference, class Run>
Alternated alternate(int repetitions, Reference reference, Run run)
{
    std::vector<double> references, runs;
    for (int r = 0; r < repetitions; ++r) {
        references.push_back(reference());
        runs.push_back(run());
    }
    return {median(references), median(runs)};
}

} // namespace bench

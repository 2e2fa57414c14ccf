#pragma once

#include "BenchWindow.h"
#include "Results.h"
#include "Sizes.h"
#include "Texts.h"

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// What every phase works with.
struct Bench
{
    const Sizes& sizes;
    Inputs& inputs;
    // The program as it ships, whose runs every phase times.
    BenchWindow& window;
    Results& results;
    // Where the start-up programs are, beside the benchmark.
    std::filesystem::path programs;
};

// One phase of the benchmark: runs, times and checks one thing and adds its figures.
struct Phase
{
    // The names under which `--only NAME` runs this phase alone; a whole run runs every phase.
    std::vector<std::string> alone;
    void (*run)(Bench& bench);
    // Where the phase's headline lines come in the closing summary, lowest first.
    int summaryPlace;
};

// Every phase, in the order a whole run runs them.
const std::vector<Phase>& phases();

} // namespace bench

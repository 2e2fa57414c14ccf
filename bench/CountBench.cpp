// Measures count runs of the real window against the raw read speed of this machine, side by
// side in one process, and prints one "name: value unit" line per figure, then a summary.
#include "Bench.h"
#include "BenchTargets.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The names `--only` takes, in the order of the phases that take them.
std::vector<std::string> aloneNames()
{
    std::vector<std::string> names;
    for (const bench::Phase& phase : bench::phases())
        for (const std::string& name : phase.alone)
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    bench::Sizes sizes;
    // --tiny: inputs of a few MiB, so a test can run the whole benchmark. --only NAME: the
    // phases that name it and nothing else, for profiling (the runs over one input, the
    // clicks or the file read from the disk).
    std::string only;
    std::string target;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tiny") {
            sizes = bench::Sizes::tiny();
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--target" && i + 1 < argc) {
            target = argv[++i];
        }
    }
    // --target NAME: every run on that kernel target (as vectorTargets() names it), to profile
    // one with --only.
    if (!target.empty()) {
        const std::optional<bench::VectorTarget> found = bench::vectorTarget(target);
        if (!found) {
            std::fprintf(stderr, "quorvix_bench: this processor does not run the target %s\n",
                         target.c_str());
            return 2;
        }
        bench::useVectorTarget(*found);
    }
    const std::vector<std::string> names = aloneNames();
    if (!only.empty() && std::find(names.begin(), names.end(), only) == names.end()) {
        std::string choices;
        for (const std::string& name : names)
            choices += (choices.empty() ? "" : "|") + name;
        std::fprintf(stderr, "usage: quorvix_bench [--tiny] [--only %s] [--target NAME]\n",
                     choices.c_str());
        return 2;
    }

    const std::filesystem::path programs =
        std::filesystem::canonical("/proc/self/exe").parent_path();

    std::string folderPattern =
        (std::filesystem::temp_directory_path() / "quorvix-bench-XXXXXX").string();
    if (!::mkdtemp(folderPattern.data()))
        return 1;
    const std::filesystem::path folder = folderPattern;
    struct Cleanup
    {
        std::filesystem::path folder;
        ~Cleanup() { std::filesystem::remove_all(folder); }
    } cleanup{folder};
    // Qt wants a private runtime folder; without a session (as under CI) every program measured
    // would complain about its absence on each start.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const std::filesystem::path runtime = folder / "runtime";
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    QApplication app(argc, argv);

    try {
        bench::Inputs inputs(
            folder, sizes, [&only](std::string_view name) { return only.empty() || only == name; });
        bench::BenchWindow window;
        bench::Results results;
        bench::Bench bench{sizes, inputs, window, results, programs};
        for (const bench::Phase& phase : bench::phases()) {
            if (!only.empty() &&
                std::find(phase.alone.begin(), phase.alone.end(), only) == phase.alone.end())
                continue;
            results.beginPhase(phase.summaryPlace);
            phase.run(bench);
        }
        if (only.empty())
            results.printSummary();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

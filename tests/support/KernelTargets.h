#pragma once

#include <cstdint>
#include <vector>

// Forcing the kernels onto one target, for tests, fuzzers and the benchmark. The program itself
// leaves the choice to Highway.
namespace text {

// An instruction set the kernels are compiled for, as Highway names it (lower case: "avx2",
// "avx3_dl", "neon", "scalar"...) and its Highway target bit.
struct KernelTarget
{
    const char* name;
    std::int64_t bits;
};

// The targets compiled in that this processor runs, best first, whatever target is forced.
std::vector<KernelTarget> supportedKernelTargets();

// Makes every kernel run the given target's code from now on, in every thread; 0 goes back to
// the best one. Called while no kernel runs. Throws std::invalid_argument for a target not in
// supportedKernelTargets().
void useKernelTarget(std::int64_t bits);

// The target whose code the kernels run now.
std::int64_t kernelTargetInUse();

} // namespace text

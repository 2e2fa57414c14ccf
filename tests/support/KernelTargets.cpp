// Forcing a target through Highway's own test seam: it makes the processor seem to support that
// target alone and drops the choice already made, so every HWY_DYNAMIC_DISPATCH that follows,
// the kernels' among them, chooses it. The program's dispatch pays nothing for this.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "support/KernelTargets.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.

#include <cstdint>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace text::HWY_NAMESPACE {

std::int64_t TargetOfThisCode()
{
    return HWY_TARGET;
}

} // namespace text::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "support/KernelTargets.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <string>

namespace text {

namespace {

const char* lowerCaseName(std::int64_t target)
{
    static const std::map<std::int64_t, std::string> names = [] {
        std::map<std::int64_t, std::string> m;
        for (std::int64_t targets = HWY_TARGETS; targets != 0; targets &= targets - 1) {
            const std::int64_t bit = targets & -targets;
            std::string name = hwy::TargetName(bit);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            m[bit] = name;
        }
        return m;
    }();
    return names.at(target).c_str();
}

// What the processor runs, asked once: while a target is forced Highway reports that one alone.
// The first ask comes before any forcing, as useKernelTarget() asks before it forces.
std::int64_t processorTargets()
{
    static const std::int64_t supported = [] {
        const std::int64_t targets = hwy::SupportedTargets();
        // Asked directly, Highway leaves its choice made from what it knew before it measured
        // the vector length (which SVE of 128 or 256 bits needs): made again from all of it.
        hwy::GetChosenTarget().Update(targets);
        return targets;
    }();
    return supported;
}

} // namespace

// This source is compiled for the same targets as the kernels, so its dispatch table chooses as
// theirs do.
HWY_EXPORT(TargetOfThisCode);

std::vector<KernelTarget> supportedKernelTargets()
{
    std::vector<KernelTarget> targets;
    for (std::int64_t left = processorTargets() & HWY_TARGETS; left != 0; left &= left - 1) {
        const std::int64_t target = left & -left; // a lower bit is a better target
        targets.push_back({lowerCaseName(target), target});
    }
    return targets;
}

void useKernelTarget(std::int64_t bits)
{
    if (bits != 0) {
        // Highway takes any target as supported when told so, and would run instructions this
        // processor lacks.
        const std::vector<KernelTarget> supported = supportedKernelTargets();
        if (std::none_of(supported.begin(), supported.end(),
                         [bits](const KernelTarget& t) { return t.bits == bits; }))
            throw std::invalid_argument("no kernel for target " + std::to_string(bits) +
                                        " runs on this processor");
    }
    hwy::SetSupportedTargetsForTest(bits);
}

std::int64_t kernelTargetInUse()
{
    return HWY_DYNAMIC_DISPATCH(TargetOfThisCode)();
}

} // namespace text
#endif // HWY_ONCE

// The only place the benchmark forces the kernels' targets.
#include "BenchTargets.h"

#include "support/KernelTargets.h"

#include <algorithm>

namespace bench {

namespace {

// What the kernels were last told to run; 0 leaves the choice to the dispatch, which on the
// best target takes no detour through a table of forced entries.
std::int64_t g_chosen = 0;

void choose(std::int64_t bits)
{
    text::useKernelTarget(bits);
    g_chosen = bits;
}

} // namespace

std::vector<VectorTarget> vectorTargets()
{
    std::vector<VectorTarget> targets;
    for (const text::KernelTarget& t : text::supportedKernelTargets())
        targets.push_back({t.name, t.bits});
    return targets;
}

std::optional<VectorTarget> vectorTarget(const std::string& name)
{
    const std::vector<VectorTarget> targets = vectorTargets();
    const auto found = std::find_if(targets.begin(), targets.end(),
                                    [&](const VectorTarget& t) { return t.name == name; });
    if (found == targets.end())
        return std::nullopt;
    return *found;
}

void useVectorTarget(const VectorTarget& target)
{
    choose(target.bits);
}

ForcedTarget::ForcedTarget(const VectorTarget& target) : m_before(g_chosen)
{
    choose(target.bits);
}

ForcedTarget::~ForcedTarget()
{
    choose(m_before);
}

} // namespace bench

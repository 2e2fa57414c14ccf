#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// A vector target the counting kernels can be made to run.
struct VectorTarget
{
    std::string name;
    std::int64_t bits;
};

// The targets this processor runs, the best first.
std::vector<VectorTarget> vectorTargets();

// The target of that name among vectorTargets(), if this processor runs it.
std::optional<VectorTarget> vectorTarget(const std::string& name);

// Every kernel runs the target from here on, in every thread.
void useVectorTarget(const VectorTarget& target);

// Every kernel runs a target while this lives, then the one it ran before.
class ForcedTarget
{
public:
    explicit ForcedTarget(const VectorTarget& target);
    ~ForcedTarget();
    ForcedTarget(const ForcedTarget&) = delete;
    ForcedTarget& operator=(const ForcedTarget&) = delete;

private:
    std::int64_t m_before;
};

} // namespace bench

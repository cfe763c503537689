#pragma once

#include <cstdint>

namespace hoven::test
{
/** Counts heap allocations and frees made on the calling thread while it is alive.

    The test binary replaces the global operator new and delete with versions that count only when
    a counter is live on their thread, so other threads (JUCE's message thread, gtest) never disturb
    the figure. Scopes nest.
*/
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    std::int64_t allocations() const noexcept;
    std::int64_t deallocations() const noexcept;

private:
    std::int64_t allocationsAtStart;
    std::int64_t deallocationsAtStart;
};
} // namespace hoven::test

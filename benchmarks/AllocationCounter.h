#pragma once

#include <cstdint>

/** Counts heap allocations made by the calling thread while a counter is alive. The benchmark
    program replaces the global operator new for this; nothing else in the plug-in does. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::uint64_t getCount() const noexcept;

private:
    std::uint64_t startCount;
};

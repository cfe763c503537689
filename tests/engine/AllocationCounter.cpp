#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local int liveCounters = 0;
thread_local std::int64_t allocationCount = 0;
thread_local std::int64_t deallocationCount = 0;

void* allocate (std::size_t size)
{
    if (liveCounters > 0)
        ++allocationCount;

    if (size == 0)
        size = 1;

    return std::malloc (size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (liveCounters > 0)
        ++allocationCount;

    const auto align = (std::size_t) alignment;
    size = (size + align - 1) / align * align;
    return std::aligned_alloc (align, size == 0 ? align : size);
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;

    if (liveCounters > 0)
        ++deallocationCount;

    std::free (p);
}
} // namespace

namespace hoven::test
{
AllocationCounter::AllocationCounter() noexcept
    : allocationsAtStart (allocationCount), deallocationsAtStart (deallocationCount)
{
    ++liveCounters;
}

AllocationCounter::~AllocationCounter() { --liveCounters; }

std::int64_t AllocationCounter::allocations() const noexcept { return allocationCount - allocationsAtStart; }
std::int64_t AllocationCounter::deallocations() const noexcept { return deallocationCount - deallocationsAtStart; }
} // namespace hoven::test

void* operator new (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocateAligned (size, alignment))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocateAligned (size, alignment))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment);
}

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }

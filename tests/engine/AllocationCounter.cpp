#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local int liveCounters = 0;
thread_local std::int64_t allocationCount = 0;
thread_local std::int64_t deallocationCount = 0;

// Without AddressSanitizer (which owns the C allocator itself) the C allocation functions are counted
// too, so buffers that JUCE allocates with malloc show up as well as everything made with new.
#if ! defined (__SANITIZE_ADDRESS__)
 #define HOVEN_COUNT_C_ALLOCATIONS 1
#endif

void countAllocation() noexcept
{
    if (liveCounters > 0)
        ++allocationCount;
}

void countDeallocation (void* p) noexcept
{
    if (p != nullptr && liveCounters > 0)
        ++deallocationCount;
}

void* allocate (std::size_t size)
{
   #if ! HOVEN_COUNT_C_ALLOCATIONS
    countAllocation();
   #endif
    if (size == 0)
        size = 1;
    return std::malloc (size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
   #if ! HOVEN_COUNT_C_ALLOCATIONS
    countAllocation();
   #endif
    const auto align = (std::size_t) alignment;
    size = (size + align - 1) / align * align;
    return std::aligned_alloc (align, size == 0 ? align : size);
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;
   #if ! HOVEN_COUNT_C_ALLOCATIONS
    countDeallocation (p);
   #endif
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

#if HOVEN_COUNT_C_ALLOCATIONS
extern "C"
{
    // glibc's own entry points, which its public allocation functions forward to.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        countAllocation();
        countDeallocation (p);
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        countAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }

    void free (void* p)
    {
        countDeallocation (p);
        __libc_free (p);
    }
}
#endif

/*
 * Replaces the global allocation functions with versions that count and then pass the request on.
 * Each thread has its own running totals, which grow only while at least one AllocationCounter
 * lives on that thread; a counter remembers the totals at its start and reports the difference. In
 * a normal build the counting sits in malloc and its relatives, and operator new and delete reach
 * it through them. In a sanitizer build it sits in the operators' helpers instead, so a request is
 * counted in one place, not both.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// Counts on the calling thread only, so other threads (JUCE's message thread, gtest) never disturb the
// figure. Without AddressSanitizer the C allocator itself is replaced, so what JUCE allocates with malloc
// (HeapBlock, AudioBuffer) is seen as well as operator new, which goes through it. Under the address or
// thread sanitizer, which own malloc, only operator new and delete are counted.

namespace
{
// A depth and not a flag, so that the end of an inner counter does not stop the count for an outer
// one.
thread_local int liveCounters = 0;
// These totals are never reset, since a counter that is still alive may hold an earlier value as
// its start.
thread_local std::int64_t allocationCount = 0;
thread_local std::int64_t deallocationCount = 0;

// Runs inside malloc itself, so it must not allocate: that would call malloc again without end.
inline void countAllocation() noexcept
{
    if (liveCounters > 0)
        ++allocationCount;
}

inline void countDeallocation (void* p) noexcept
{
    // Freeing null does nothing, so it is not counted.
    if (p != nullptr && liveCounters > 0)
        ++deallocationCount;
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QELTA_COUNT_IN_NEW 1
#else
 // The operators must not count here: they call malloc and free, which already do, and each
 // request would show twice.
 #define QELTA_COUNT_IN_NEW 0

extern "C"
{
    // The C library's own entry points. The replacements call these because calling malloc or free
    // by name would lead back into themselves.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        // Counted before the result is known, so a request that fails counts too.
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
        // Any realloc may move the block: one allocation, and one free when it replaces a block.
        countAllocation();
        // Null is ignored here, so realloc (nullptr, 64) counts as one allocation and no free.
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

    int posix_memalign (void** out, std::size_t alignment, std::size_t size)
    {
        countAllocation();
        // Failure is reported through the return value, and *out is then left untouched.
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return 12; // ENOMEM
        *out = p;
        return 0;
    }

    void free (void* p)
    {
        countDeallocation (p);
        __libc_free (p);
    }
}
#endif

namespace
{
// Returns null on failure; the throwing operators turn that into bad_alloc and the nothrow ones
// pass it on. A size of 0 asks for one byte, because malloc (0) may return null and would look
// like a failure.
void* allocate (std::size_t size) noexcept
{
    if (QELTA_COUNT_IN_NEW)
        countAllocation();

    return std::malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    if (QELTA_COUNT_IN_NEW)
        countAllocation();

    const auto align = (std::size_t) alignment;
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: 20 bytes at alignment 16
    // become 35 / 16 * 16 = 32. A size of 0 stays 0 and is replaced by one full alignment below.
    size = (size + align - 1) / align * align;
    return std::aligned_alloc (align, size == 0 ? align : size);
}

// Plain and aligned blocks both come from the malloc family, so one free serves them all.
void release (void* p) noexcept
{
    if (QELTA_COUNT_IN_NEW)
        countDeallocation (p);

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

// Has to run on the thread that built the counter, since the depth it lowers belongs to the
// current thread.
AllocationCounter::~AllocationCounter() { --liveCounters; }

// Nested counters share one total: if an outer one sees 3 allocations before an inner one starts
// and 2 after, the inner reports 2 and the outer 5.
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

// The size and alignment that some forms receive are dropped, as free needs only the pointer.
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

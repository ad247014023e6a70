/*
 * Replaces the global operator new and delete so that allocations go through malloc or
 * aligned_alloc and are counted per thread while an AllocationCounter is alive. A counter records
 * the thread's running total when it is built and switches counting on. getCount reports how far
 * the total has grown since then, and the destructor switches counting off. Every delete form
 * hands its pointer to std::free, which releases memory from either allocator.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    // Thread-local, so allocations made by other threads never touch this thread's count.
    thread_local bool countingOnThisThread = false;
    // A running total that is never reset; counters take differences from it.
    thread_local std::uint64_t allocationsOnThisThread = 0;

    void* allocate (std::size_t size)
    {
        if (countingOnThisThread)
            ++allocationsOnThisThread;

        // A zero-byte request asks malloc for 1 byte, so that new of size 0 still gets a pointer
        // that is not null rather than throwing.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (countingOnThisThread)
            ++allocationsOnThisThread;

        const auto align = (std::size_t) alignment;
        // aligned_alloc wants a size that is a multiple of the alignment; for example, size 100 at
        // alignment 64 gives 163 / 64 = 2, times 64 = 128.
        const auto rounded = (size + align - 1) / align * align;

        // A size of 0 rounds to 0, so one alignment unit is requested instead.
        if (auto* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
            return p;

        throw std::bad_alloc();
    }
}

// Captures the total so far; only allocations made after this point show up in getCount.
AllocationCounter::AllocationCounter()
    : startCount (allocationsOnThisThread)
{
    countingOnThisThread = true;
}

AllocationCounter::~AllocationCounter()
{
    countingOnThisThread = false;
}

std::uint64_t AllocationCounter::getCount() const noexcept
{
    return allocationsOnThisThread - startCount;
}

void* operator new (std::size_t size)                                           { return allocate (size); }
void* operator new[] (std::size_t size)                                         { return allocate (size); }
// The nothrow forms share the throwing path and turn its std::bad_alloc into nullptr.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept           { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept         { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t alignment)               { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment)             { return allocateAligned (size, alignment); }

void operator delete (void* p) noexcept                                         { std::free (p); }
void operator delete[] (void* p) noexcept                                       { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                            { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                          { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept                  { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept                { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept                       { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                     { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept          { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept        { std::free (p); }

/*
 * Replaces the program's plain and sized operator new and delete so that each block carries its
 * size in front, which lets a delete subtract what its new added. The running total and its
 * maximum are shared by all threads and by every AllocationCount; making one restarts the maximum,
 * so two must not overlap.
 */
#include "allocation_count.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> most{0};

// Each block starts with its size, in a header as wide as malloc's alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* take(std::size_t size)
{
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = held += size;
    std::size_t before = most.load();
    // A failed exchange reloads before, so the loop ends once another thread has stored a higher
    // maximum.
    while (now > before && !most.compare_exchange_weak(before, now)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void give(void* pointer) noexcept
{
    // Deleting null is allowed, and null has no header to read.
    if (pointer != nullptr) {
        void* block = static_cast<char*>(pointer) - kHeader;
        held -= *static_cast<std::size_t*>(block);
        std::free(block);
    }
}

}  // namespace

void* operator new(std::size_t size)
{
    return take(size);
}
void* operator new[](std::size_t size)
{
    return take(size);
}
void operator delete(void* pointer) noexcept
{
    give(pointer);
}
void operator delete[](void* pointer) noexcept
{
    give(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    give(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    give(pointer);
}

namespace testing_support {

AllocationCount::AllocationCount() : base_(held.load())
{
    most = base_;
}

std::size_t AllocationCount::peak() const
{
    return most.load() - base_;
}

}  // namespace testing_support

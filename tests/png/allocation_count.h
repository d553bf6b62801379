// Counts the heap bytes a test program holds: every operator new of the program is replaced by one
// that notes its size, so that a test can see the most its code under test held at once.
#pragma once

#include <cstddef>

namespace testing_support {

// The most bytes held at once, over what was held when it was made.
class AllocationCount {
public:
    AllocationCount();
    [[nodiscard]] std::size_t peak() const;

private:
    std::size_t base_;
};

}  // namespace testing_support

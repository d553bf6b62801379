/*
 * Compares two byte strings for gtest and reports a short excerpt around the first difference.
 */
#include "same_bytes.h"

#include <algorithm>

namespace testing_support {

testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected)
{
    // With both ends given, the search stops at the shorter string: "abc" against "abcd" differs
    // at 3, so neither excerpt starts past its string's end.
    const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (a == actual.end() && e == expected.end()) {
        return testing::AssertionSuccess();
    }
    const auto at = static_cast<std::size_t>(a - actual.begin());
    const auto from = at < 20 ? 0 : at - 20;
    return testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size() << " were expected; first difference at "
           << at << ":\n  actual:   \"" << actual.substr(from, 60) << "\"\n  expected: \""
           << expected.substr(from, 60) << "\"";
}

}  // namespace testing_support

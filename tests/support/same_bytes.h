// Byte strings compared whole, with the first difference named rather than the whole text.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected);

}  // namespace testing_support

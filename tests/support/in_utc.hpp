// The records' times are local: a test program that includes this runs, and runs the report, in UTC.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace testing_support {

class InUtc : public testing::Environment {
public:
    void SetUp() override { setenv("TZ", "UTC0", 1); }
};
inline testing::Environment* const inUtc = testing::AddGlobalTestEnvironment(new InUtc);

}  // namespace testing_support

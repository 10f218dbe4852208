// The BDA tests create their objects through COM: the test thread joins the
// multithreaded apartment once, as the program's threads do.
#include "platform/com/Com.h"

#include <gtest/gtest.h>

namespace {

class ComEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

[[maybe_unused]] ::testing::Environment* const g_com = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

}  // namespace

// One temporary home for the whole binary: the manager logs into the debug log
// below HOME, and tests read that log back.

#include "SidecarTestSupport.h"
#include "log/DebugLog.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class TempHomeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = std::make_unique<zibrotest::ScopedTempHome>();
        debuglog::resetProcessStateForTesting();
    }

    void TearDown() override
    {
        debuglog::resetProcessStateForTesting();
        home.reset();
    }

private:
    std::unique_ptr<zibrotest::ScopedTempHome> home;
};

class LogMarker : public ::testing::EmptyTestEventListener
{
    void OnTestStart (const ::testing::TestInfo&) override
    {
        sidecartest::logStartForTest().store (debuglog::writtenTextForTesting().length());
    }
};

[[maybe_unused]] const bool markerInstalled = []
{
    ::testing::UnitTest::GetInstance()->listeners().Append (new LogMarker);
    return true;
}();

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new TempHomeEnvironment);
} // namespace

// The stop of a run and the end of the program: one token, one exception.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/platform/StopToken.h"

namespace {

using platform::StopToken;

class StopTokenTest : public testing::Test {
protected:
    void TearDown() override { StopToken::resumeProgram(); }
};

TEST_F(StopTokenTest, TheProgramEndingStopsEveryLiveRunAndEachOneMadeAfterwards) {
    auto first = std::make_unique<StopToken>();
    StopToken second;
    auto gone = std::make_unique<StopToken>();
    gone.reset();  // a run that ended is no longer reached
    first->requestStop();
    EXPECT_FALSE(second.stopRequested());  // one run's stop is its own
    EXPECT_FALSE(StopToken::program().stopRequested());
    first = std::make_unique<StopToken>();

    StopToken::program().requestStop();
    EXPECT_TRUE(first->stopRequested());
    EXPECT_TRUE(second.stopRequested());
    EXPECT_THROW(second.throwIfStopped(), platform::Stopped);
    EXPECT_TRUE(StopToken().stopRequested());

    StopToken::resumeProgram();
    EXPECT_FALSE(StopToken().stopRequested());
    EXPECT_TRUE(second.stopRequested());
}

// A stop interrupts the driver call in flight, by the run's own stop or the
// program's end; none starts after a stop, and none is interrupted once it
// has returned.
TEST_F(StopTokenTest, AStopInterruptsOnlyTheCallInFlight) {
    struct Case {
        const char* what;
        bool programEnds;  // else the run's own stop
    };
    for (const Case& c : {Case{"run stopped", false}, Case{"program ending", true}}) {
        SCOPED_TRACE(c.what);
        StopToken run;
        int interrupted = 0;
        {
            const StopToken::InterruptibleCall returned(&run, [&] { ++interrupted; });
        }
        {
            const StopToken::InterruptibleCall inFlight(&run, [&] { ++interrupted; });
            c.programEnds ? StopToken::program().requestStop() : run.requestStop();
            EXPECT_EQ(interrupted, 1);
        }
        EXPECT_THROW(StopToken::InterruptibleCall(&run, [&] { ++interrupted; }), platform::Stopped);
        run.requestStop();
        EXPECT_EQ(interrupted, 1);
        StopToken::resumeProgram();
    }
}

}  // namespace

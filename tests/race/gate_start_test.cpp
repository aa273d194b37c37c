// The start as riders really ride it on Rabbit Hill: the throttle held from the line-up, the
// front wheel pressed against the gate, and away as soon as the gate drops.
#include <gtest/gtest.h>

#include <cmath>

#include "bike/rider_setup.h"
#include "core/tic.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "support/rabbithill_race.h"

namespace {

constexpr int32_t kTwoSeconds = 256;
constexpr double kAway = 15;  // ft from where the frame stood at the reset

double moved(const Rider& rider) {
    const dReal* p = dBodyGetPosition(rider.bodies[BodyFrame]);
    return std::hypot(p[0] - rider.start_position.x, p[2] - rider.start_position.z);
}

class GateStart : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rabbithill.found_tracks); }

    bool reset(int code) {
        LineUp line_up{};
        line_up[0] = code;
        RaceReset request;
        request.line_up = &line_up;
        request.laps = 1;
        request.options.learn_lines = false;
        return rabbithill.reset(request);
    }

    RabbithillRace rabbithill{"tarvex-gate-start-test"};
    RaceState& race = *rabbithill.race;
};

TEST_F(GateStart, ThePlayerHoldingTheThrottleFromTheLineUpIsAwayWithinTwoSeconds) {
    // The player's own setup stays up by itself; on the stock setup the rider keeps a foot down
    // as well, as a rider without the assists would.
    enum class Setup { Player, StockAutomatic, StockManual };
    for (Setup setup : {Setup::Player, Setup::StockAutomatic, Setup::StockManual}) {
        SCOPED_TRACE(int(setup));
        ASSERT_TRUE(reset(LineUpPlayer));
        Rider& rider = *race.slots[0].rider;
        HumanAxes& axes = race.slots[0].human.axes;
        if (setup != Setup::Player) {
            stock_setup(rider);
            if (setup == Setup::StockAutomatic) rider.setup.options |= OptionAutoShift;
            axes.sit_dab = 1;
        }
        EXPECT_EQ(has_option(rider.setup, OptionAutoShift), setup != Setup::StockManual);

        axes.throttle = 1;  // from the line-up on, and never let go
        while (race.tic <= race.start_tic) race_tic(race);
        EXPECT_LT(moved(rider), 2.0) << "held by the gate, on the throttle, until it drops";
        while (race.tic <= race.start_tic + kTwoSeconds) race_tic(race);
        EXPECT_GT(moved(rider), kAway);
        EXPECT_EQ(rider.down_tics, 0) << "still riding";
    }
}

// A computer rider that launches long before the drop stands on the gate with the throttle open
// and the clutch in, and rides away once it drops.
TEST_F(GateStart, AComputerRiderLaunchingEarlyLeavesWhenTheGateDrops) {
    ASSERT_TRUE(reset(LineUpRobot));
    Rider& rider = *race.slots[0].rider;
    while (race.tic <= race.five_second_tic) race_tic(race);
    RobotPilot& pilot = race.slots[0].pilot;
    ASSERT_NE(pilot.launch_tic, kNeverTic);
    pilot.launch_tic = race.tic;
    while (race.tic < race.start_tic - 64) race_tic(race);
    EXPECT_EQ(rider.controls.throttle, 1.0f);
    EXPECT_EQ(rider.controls.clutch, 1.0f);
    EXPECT_LT(moved(rider), 2.0) << "held by the gate";
    while (race.tic <= race.start_tic + kTwoSeconds) race_tic(race);
    EXPECT_GT(moved(rider), kAway);
    EXPECT_EQ(rider.down_tics, 0);
}

}  // namespace

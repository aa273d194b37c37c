// The default courses as a rider meets them: a lap that closes smoothly, legs far enough apart
// that jumps and berms never spill onto each other, checkpoints nothing else can trigger, jumps
// whose landings match the flight off their lips, and turns as varied as a real track's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "course.h"
#include "course_terrain.h"
#include "exact_math.h"
#include "sandridge.h"
#include "track/height_field.h"

namespace {

double distance(Vec2 a, Vec2 b) { return std::sqrt(dot(a - b, a - b)); }

// A default course with the ground built around it, made once per test program.
struct CourseCase {
    const char* name;
    Course (*make)();
    int k;  // of the field, spacing 1 ft
};
void PrintTo(const CourseCase& c, std::ostream* out) { *out << c.name; }

struct BuiltCourse {
    Course course;
    HeightField ground;
};

const BuiltCourse& built(const CourseCase& c) {
    static std::map<std::string, std::unique_ptr<BuiltCourse>> cache;
    std::unique_ptr<BuiltCourse>& slot = cache[c.name];
    if (!slot) {
        slot = std::make_unique<BuiltCourse>();
        slot->course = c.make();
        CourseMap map = map_course(slot->course, (1 << (c.k + 1)) + 1, 1.0);
        std::vector<float> heights = course_heights(slot->course, map);
        auto [low, high] = std::minmax_element(heights.begin(), heights.end());
        init_height_field(slot->ground, c.k, 1.0f, *low, *high);
        slot->ground.heights = heights;
    }
    return *slot;
}

const CourseCase kRabbithill{"rabbithill", make_rabbithill_course, 8};
const CourseCase kCourses[] = {kRabbithill, {"sandridge", make_sandridge_course, 9}};

// What the tests look at on one course.
class CourseView {
protected:
    void view(const CourseCase& c) {
        const BuiltCourse& b = built(c);
        course = &b.course;
        ground_field = &b.ground;
    }
    const CoursePath& lead() const { return course->paths[0]; }
    const CoursePath& lap() const { return course->paths[1]; }
    const HeightField& ground() const { return *ground_field; }
    // Height of the ground under the centre line.
    double height_on(const CoursePath& path, double s) const {
        const PathSample& at = sample_at(path, s);
        return elevation_at(ground(), float(at.p.x), float(at.p.z));
    }
    const Course* course = nullptr;
    const HeightField* ground_field = nullptr;
};

class RabbithillCourse : public ::testing::Test, public CourseView {
protected:
    void SetUp() override { view(kRabbithill); }
};

// What every default course keeps to.
class DefaultCourse : public ::testing::TestWithParam<CourseCase>, public CourseView {
protected:
    void SetUp() override { view(GetParam()); }
};
INSTANTIATE_TEST_SUITE_P(Tracks, DefaultCourse, ::testing::ValuesIn(kCourses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RabbithillCourse, IsASmallTrackThatFitsTheFieldAndFlowsWithoutKinks) {
    double total = lead().length + lap().length;
    EXPECT_GE(total, 2000);
    EXPECT_LE(total, 2500);
    for (const CoursePath& path : course->paths) {
        size_t count = path.samples.size();
        size_t last = path.closed ? count : count - 1;
        for (size_t k = 0; k < last; ++k) {
            const PathSample& a = path.samples[k];
            const PathSample& b = path.samples[(k + 1) % count];
            // The closed lap comes back to where it started, pointing the same way.
            double step = path.closed && k + 1 == count ? path.length - a.s : b.s - a.s;
            EXPECT_NEAR(distance(a.p, b.p), step, 1e-3) << path.name << " at " << a.s;
            EXPECT_GT(dot(a.t, b.t), std::cos(kPathStep / 20)) << path.name << " kinks at " << a.s;
            EXPECT_GE(std::min(a.p.x, a.p.z), 40) << path.name << " leaves room for the hills";
            EXPECT_LE(std::max(a.p.x, a.p.z), 472) << path.name;
        }
    }
    // Every turn is one a bike can carry speed through.
    for (const PathSample& s : lap().samples) EXPECT_LE(std::fabs(s.curvature), 1.0 / 25);
    EXPECT_NEAR(distance(lead().samples.back().p, lap().samples[0].p), 0, 1e-6)
        << "the start straight runs onto the lap where the last turn ends";
}

TEST_F(RabbithillCourse, StartStraightIsHardPackForAbout300FtToABermedFirstTurn) {
    ASSERT_FALSE(course->berms.empty());
    const Berm& turn1 = course->berms[0];
    double to_turn = (lead().length - course->gate_s) + turn1.s_in;
    EXPECT_GE(to_turn, 280);
    EXPECT_LE(to_turn, 330);
    EXPECT_GE(turn1.edge_angle, degrees(20));
    for (double s = 0; s < lead().length; s += 5)
        EXPECT_EQ(surface_at(*course, 0, s), Surface::HardPack) << s;
    for (double s = 0; s < turn1.s_in - 10; s += 5)
        EXPECT_EQ(surface_at(*course, 1, s), Surface::HardPack) << s;
    EXPECT_EQ(surface_at(*course, 1, turn1.s_in + 5), Surface::Dirt);
    // Eight riders side by side fit the start area, the lap is 20 to 25 ft wide.
    EXPECT_GE(2 * half_width_at(*course, 0, course->gate_s),
              course->gate_segments * course->gate_spacing);
    for (double s = 0; s < lap().length; s += 10) {
        EXPECT_GE(2 * half_width_at(*course, 1, s), 20);
        EXPECT_LE(2 * half_width_at(*course, 1, s), 25);
    }
}

TEST_P(DefaultCourse, LegsStayApartSoJumpsAndBermsNeverSpillOntoAnotherPart) {
    // A jump's side or a berm's back reaches at most 10 ft beyond the track edge.
    const double clearance = 2 * course->half_width + 2 * 10;
    const CoursePath& loop = lap();
    for (size_t a = 0; a < loop.samples.size(); a += 8) {
        for (size_t b = a + 8; b < loop.samples.size(); b += 8) {
            double along = std::min(loop.samples[b].s - loop.samples[a].s,
                                    loop.length - (loop.samples[b].s - loop.samples[a].s));
            if (along < 120) continue;  // neighbours on the course itself
            EXPECT_GE(distance(loop.samples[a].p, loop.samples[b].p), clearance)
                << "lap at " << loop.samples[a].s << " and " << loop.samples[b].s;
        }
    }
    // The start straight only meets the lap where it joins it.
    for (const PathSample& a : lead().samples) {
        if (a.s > lead().length - 90) break;
        for (size_t b = 0; b < loop.samples.size(); b += 8)
            EXPECT_GE(distance(a.p, loop.samples[b].p),
                      half_width_at(*course, 0, a.s) + course->half_width + 20)
                << "start at " << a.s << ", lap at " << loop.samples[b].s;
    }
}

TEST_P(DefaultCourse, CheckpointsSpanTheTrackAndNothingElseReachesThem) {
    for (size_t c = 0; c < course->checkpoints.size(); ++c) {
        const CourseCheckpoint& cp = course->checkpoints[c];
        EXPECT_GE(cp.radius, 15);
        EXPECT_LE(cp.radius, 20);
        EXPECT_GT(cp.radius, half_width_at(*course, cp.path, cp.s)) << "the whole width crosses";
        Vec2 centre = sample_at(course->paths[size_t(cp.path)], cp.s).p;
        // Any part of the course within reach of the disc is the checkpoint's own stretch.
        for (size_t p = 0; p < course->paths.size(); ++p) {
            const CoursePath& path = course->paths[p];
            for (const PathSample& sample : path.samples) {
                double reach = cp.radius + half_width_at(*course, int(p), sample.s) + 5;
                if (distance(sample.p, centre) > reach) continue;
                double along = std::fabs(sample.s - cp.s);
                if (path.closed) along = std::min(along, path.length - along);
                bool own = int(p) == cp.path && along <= reach;
                // Where the start straight runs onto the lap both are the same stretch.
                bool merged = p + cp.path == 1 && distance(sample.p, lap().samples[0].p) < 80;
                EXPECT_TRUE(own || merged) << "checkpoint " << c << " reaches " << path.name
                                           << " at " << sample.s;
            }
        }
    }
    // The laps: from the start straight, then round and round, each ending at the finish.
    ASSERT_GE(course->normal_lap.size(), 3u);
    EXPECT_EQ(course->checkpoints[size_t(course->first_lap[0])].path, 0);
    EXPECT_EQ(course->first_lap.back(), course->normal_lap.back());
    std::vector<double> along;
    for (int c : course->normal_lap) {
        EXPECT_EQ(course->checkpoints[size_t(c)].path, 1);
        along.push_back(course->checkpoints[size_t(c)].s);
    }
    // In the order a rider meets them after crossing the finish.
    double finish = along.back();
    for (double& s : along) s = s > finish ? s - finish : s - finish + lap().length;
    EXPECT_TRUE(std::is_sorted(along.begin(), along.end()));
    EXPECT_EQ(std::vector<int>(course->first_lap.begin() + 1, course->first_lap.end()),
              course->normal_lap);
}

// Every jump lifts off at 20 to 30 degrees and has a window of speeds that land on its landing
// slope, matching its angle: the slowest one the course gives, and some leeway above it.
TEST_P(DefaultCourse, TakeOffsAreTwentyToThirtyDegreesAndLandingsMatchTheFlight) {
    ASSERT_GE(course->jumps.size(), 4u);
    for (const Jump& jump : course->jumps) {
        const JumpSpeeds speeds = jump_speeds(ground(), *course, jump);
        EXPECT_GE(speeds.launch, degrees(19)) << jump.name;
        EXPECT_LE(speeds.launch, degrees(31)) << jump.name;
        EXPECT_GE(speeds.slowest, 25) << jump.name << " is no jump at that speed";
        EXPECT_LE(speeds.slowest, 55) << jump.name << " needs more speed than the track gives";
        EXPECT_GE(speeds.fastest - speeds.slowest, 0.03 * speeds.slowest)
            << jump.name << " leaves no leeway";
    }
}

TEST_P(DefaultCourse, BermsBankTheOutsideOfTheTurns) {
    // Across the middle of each bermed turn the ground rises toward the outside and the edge is
    // banked at least 15 degrees, with a lip above it.
    for (const Berm& berm : course->berms) {
        double s = (berm.s_in + berm.s_out) / 2;
        const PathSample& at = sample_at(lap(), s);
        Vec2 outward = left_of(at.t) * berm.outside;
        auto h = [&](double e) {
            Vec2 p = at.p + outward * e;
            return double(elevation_at(ground(), float(p.x), float(p.z)));
        };
        double hw = course->half_width;
        EXPECT_GT(h(hw - 1) - h(0), 1.5) << "banking at " << s;
        EXPECT_GE(exact_atan2(h(hw - 0.5) - h(hw - 1.5), 1), degrees(15)) << s;
        EXPECT_GT(h(hw + 2), h(hw)) << "lip at " << s;
    }
}

TEST_F(RabbithillCourse, TurnsVaryInAngleRadiusAndCamberAndTheLegsRunEveryWay) {
    // How far each turn bends, how tight it gets, and how its ground leans across the middle:
    // positive when the outside stands higher (a berm), negative when it falls away.
    struct Measured {
        double angle = 0, radius = 1e9, lean = 0;
        int direction = 0;
    };
    std::vector<Measured> measured;
    for (const Turn& turn : course->turns) {
        Measured m;
        m.direction = turn.direction;
        for (const PathSample& sample : lap().samples) {
            if (sample.s < turn.s_in || sample.s > turn.s_out) continue;
            m.angle += std::fabs(sample.curvature) * kPathStep;
            if (sample.curvature != 0) m.radius = std::min(m.radius, 1 / std::fabs(sample.curvature));
        }
        const PathSample& middle = sample_at(lap(), (turn.s_in + turn.s_out) / 2);
        Vec2 outward = left_of(middle.t) * double(-turn.direction);
        const double e = course->half_width - 1;
        Vec2 out = middle.p + outward * e, in = middle.p - outward * e;
        m.lean = elevation_at(ground(), float(out.x), float(out.z)) -
                 elevation_at(ground(), float(in.x), float(in.z));
        measured.push_back(m);
    }
    int hairpins = 0, sweepers = 0, esses = 0, banked = 0, falling_away = 0, flat = 0;
    double tightest = 1e9, widest = 0;
    for (size_t i = 0; i < measured.size(); ++i) {
        const Measured& m = measured[i];
        hairpins += m.angle >= degrees(150);
        sweepers += m.angle <= degrees(45) && m.radius >= 60;
        banked += m.lean > 1.5;
        falling_away += m.lean < -1.5;
        flat += std::fabs(m.lean) < 0.5;
        tightest = std::min(tightest, m.radius);
        widest = std::max(widest, m.radius);
        if (i + 1 < measured.size() && measured[i + 1].direction != m.direction &&
            course->turns[i + 1].s_in - course->turns[i].s_out < 60)
            ++esses;
    }
    EXPECT_GE(hairpins, 1);
    EXPECT_GE(sweepers, 1);
    EXPECT_GE(esses, 1) << "an S: a turn straight into one the other way";
    EXPECT_GE(widest, 2 * tightest);
    EXPECT_GE(banked, 4) << "turn 1 and at least three more are bermed";
    EXPECT_GE(falling_away, 2) << "off-camber turns";
    EXPECT_GE(flat, 1);

    // The straights between the turns do not all run along the field's edges.
    int slanted = 0;
    for (size_t i = 0; i + 1 < course->turns.size(); ++i) {
        if (course->turns[i + 1].s_in - course->turns[i].s_out < 60) continue;
        Vec2 t = sample_at(lap(), (course->turns[i].s_out + course->turns[i + 1].s_in) / 2).t;
        double off_axis = std::min(std::fabs(t.x), std::fabs(t.z));  // the sine of the angle
        slanted += off_axis > std::sin(degrees(10));
    }
    EXPECT_GE(slanted, 3);
}

}  // namespace

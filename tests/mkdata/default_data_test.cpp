// The default data set as the program meets it: a data root its marker recognises, the accepted
// standard shapes, each track loading cleanly with its laps and starting gate, a gate that holds
// a front wheel until it drops, lines for every skill round each lap, and the same bytes from
// every run.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>

#include "bike/bike_def.h"
#include "course.h"
#include "course_lines.h"
#include "course_terrain.h"
#include "app/fixed_files.h"
#include "core/ripemd160.h"
#include "data_set.h"
#include "files/archive.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "generated_data.h"
#include "ground_tiles.h"
#include "race/line_planner.h"
#include "sandridge.h"
#include "standard_shapes.h"
#include "support/temp_dir.h"
#include "track/track.h"

namespace {

std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), root).string()] =
                read_text_file(entry.path().string());
    return files;
}

TEST(DefaultData, TwoRunsWriteTheSameBytes) {
    TempDir dir;
    std::vector<std::string> groups;
    std::string problem;
    auto progress = [&](const char* group) { groups.push_back(group); };
    ASSERT_TRUE(write_default_data(dir / "a", progress, problem)) << problem;
    ASSERT_TRUE(write_default_data(dir / "b", progress, problem)) << problem;
    EXPECT_EQ(groups.size(), 16u) << "one progress line per group";
    auto a = tree(dir / "a"), b = tree(dir / "b");
    for (const char* name : {"zzzz.saf", "dirt.png", "grass.png", "hardpack.png", "roost.png",
                             "dirt-grass-0101.png", "font.png", "tach.png", "shifter.png", "pitboard.png",
                             "title.png", "rabbit_hill_cup.series", "rabbithill/terrain.hf", "rabbithill/map.png",
                             "sand.png", "sand-hardpack-0011.png", "sandridge/terrain.hf", "cr125_frame.jm",
                             "front_wheel.jm", "rider_body.jm", "rider_head.png", "startgate.jm"})
        EXPECT_TRUE(a.count(name)) << name;
    EXPECT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) EXPECT_TRUE(b[name] == bytes) << name << " differs";
    // Every ground texture the tracks' surfaces name is in the set.
    for (Surface base : {Surface::Dirt, Surface::Sand})
        for (const GroundTile& tile : ground_tiles(base))
            EXPECT_TRUE(a.count(tile.texture.substr(1))) << tile.texture;
}

TEST_F(GeneratedData, MarksTheDataRootAndCarriesTheAcceptedStandardShapes) {
    EXPECT_FALSE(locate_game_data()) << "an empty root is no data root";
    write(write_base_archive);
    free_file_index();
    std::string saf = read_text_file(dir / "data/zzzz.saf").substr(0, 1 << 20);
    EXPECT_TRUE(locate_game_data()) << "the marker digest in the program should be "
                                    << digest_hex(ripemd160(saf.data(), saf.size()));
    file_index();
    EXPECT_TRUE(fixed_files_accepted(fixed_files_digest()))
        << "accepted fixed-file digest should be " << fixed_files_digest();

    // The archive holds the standard shapes and the marker text, nothing else.
    std::vector<ArchiveMember> members;
    std::string problem;
    ASSERT_TRUE(read_archive_header((dir / "data/zzzz.saf").c_str(), members, problem)) << problem;
    std::vector<std::string> names;
    for (const ArchiveMember& m : members) names.push_back(m.path);
    std::vector<std::string> expected = {kMarkerFile};
    for (const StandardShape& shape : standard_shapes(bike_def(0))) expected.push_back(shape.file);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// Each default track, what it is called and how long its lap takes.
struct TrackCase {
    const char* dir;
    bool (*write)(const std::string&, std::string&);
    const char* display_name;
    int k;
    Course (*course)();
    double fastest_lap, slowest_lap;  // s, the expert's and the novice's bounds
};

void PrintTo(const TrackCase& c, std::ostream* out) { *out << c.dir; }

const TrackCase kTracks[] = {
    // About 2100 ft of course: a lap of 45 to 90 s.
    {"rabbithill", write_rabbithill, "Rabbit Hill", 8, make_rabbithill_course, 45, 90},
    // About 3900 ft of sand, slower going than dirt: 75 to 150 s.
    {"sandridge", write_sandridge, "Sand Ridge", 9, make_sandridge_course, 75, 150},
};

class GeneratedTrack : public GeneratedData, public ::testing::WithParamInterface<TrackCase> {
protected:
    void SetUp() override {
        GeneratedData::SetUp();
        write(write_base_archive);
        write(GetParam().write);
        free_file_index();
        services.shapes = &shapes;
        ASSERT_TRUE(find_tracks(list, services));
        track.dir = GetParam().dir;
        ASSERT_TRUE(load_track(track, list, services)) << testing::PrintToString(messages());
    }
    void TearDown() override {
        unload_track(track);
        GeneratedData::TearDown();
    }
    ShapeCache shapes;
    TrackServices services;
    TrackList list;
    Track track;
};

INSTANTIATE_TEST_SUITE_P(DefaultTracks, GeneratedTrack, ::testing::ValuesIn(kTracks),
                         [](const auto& info) { return std::string(info.param.dir); });

TEST_P(GeneratedTrack, LoadsWithoutAWarningWithItsLapsAndStartingGate) {
    EXPECT_TRUE(messages().empty()) << testing::PrintToString(messages());
    EXPECT_EQ(track.display_name, GetParam().display_name);
    const HeightField& hf = track.hf;
    EXPECT_EQ(hf.k, GetParam().k);
    EXPECT_EQ(hf.n, (1 << (GetParam().k + 1)) + 1);
    EXPECT_EQ(hf.spacing, 1.0f);
    EXPECT_GE(hf.tiles.size(), 3u);

    const TimingGates& gates = track.gates;
    EXPECT_TRUE(gates.timing_active);
    EXPECT_GE(gates.first_lap_gates, 3);
    EXPECT_GE(gates.gates_per_lap, 3);
    ASSERT_EQ(gates.start_positions.size(), 8u);
    for (size_t i = 0; i < gates.start_positions.size(); ++i) {
        const StartPosition& p = gates.start_positions[i];
        ASSERT_GE(p.statue, 0);
        const Statue& segment = track.statues.statues[size_t(p.statue)];
        EXPECT_NE(segment.shape, nullptr) << "segment " << i << " collides";
        if (i > 0) {
            const StartPosition& q = gates.start_positions[i - 1];
            EXPECT_NEAR(std::hypot(p.x - q.x, p.z - q.z), 4, 1e-3) << "segments 4 ft apart";
        }
    }
}

TEST_P(GeneratedTrack, EveryTileMeetsItsNeighboursWithTheSameCornerSurfaces) {
    // The transition code names each tile's two surfaces and which corners show the second;
    // along every tile edge both tiles must agree on the corners they share.
    const HeightField& hf = track.hf;
    auto corners = [&](int a, int b, int out[4]) {
        int code = hf.tiles[hf.tile_map[size_t(b) * size_t(hf.m) + size_t(a)]].transition_code;
        ASSERT_GE(code, 0) << "tile " << a << "," << b;
        int first = code >> 16, second = (code >> 8) & 0xFF, bits = code & 0xFF;
        for (int k = 0; k < 4; ++k) out[k] = (bits & (8 >> k)) ? second : first;
    };
    for (int b = 0; b < hf.m; ++b) {
        for (int a = 0; a < hf.m; ++a) {
            int c[4], right[4], below[4];
            corners(a, b, c);
            if (a + 1 < hf.m) {
                corners(a + 1, b, right);
                ASSERT_EQ(c[1], right[0]) << a << "," << b;
                ASSERT_EQ(c[3], right[2]) << a << "," << b;
            }
            if (b + 1 < hf.m) {
                corners(a, b + 1, below);
                ASSERT_EQ(c[2], below[0]) << a << "," << b;
                ASSERT_EQ(c[3], below[1]) << a << "," << b;
            }
        }
    }
}

// The front wheel of a bike standing at a start position, as the race places it there: turned
// to the gate's heading, 0.625 ft behind the start position, resting on its tyre.
struct FrontWheel {
    Vec3 axle, across, forward;  // world; `across` is the axle direction
    double ring, tube;
};

FrontWheel wheel_at_gate(const StartPosition& p, const HeightField& hf) {
    const WheelDef& w = bike_def(0).front_wheel;
    double s = std::sin(p.heading), c = std::cos(p.heading);
    double back = 0.625 + w.axle[2];  // bike z runs toward the rear
    double x = p.x + back * s, z = p.z + back * c;
    double ground = elevation_at(hf, float(x), float(z));
    return {{x, ground + w.ring_radius + w.tube_radius, z}, {c, 0, -s}, {-s, 0, -c},
            w.ring_radius, w.tube_radius};
}

// Where the tyre touches a sphere: the direction from the sphere toward the tyre, or nothing.
bool touches(const FrontWheel& wheel, Vec3 axle, Vec3 centre, double radius, Vec3& normal) {
    Vec3 q = centre - axle;
    Vec3 in_plane = q - wheel.across * dot(q, wheel.across);
    Vec3 rim = axle + normalize_or(in_plane, wheel.forward) * wheel.ring;
    double gap = length(centre - rim);
    if (gap >= wheel.tube + radius) return false;
    normal = normalize_or(rim - centre, {0, 1, 0});
    return true;
}

std::vector<std::pair<Vec3, double>> gate_spheres(const Statue& segment) {
    std::vector<std::pair<Vec3, double>> out;
    for (const ShapePrimitive& p : segment.shape->primitives) {
        Vec3 world{segment.x, segment.y, segment.z};
        for (int r = 0; r < 3; ++r) {
            double v = 0;
            for (int k = 0; k < 3; ++k) v += segment.rotation[r][k] * p.centre[k];
            (r == 0 ? world.x : r == 1 ? world.y : world.z) += v;
        }
        out.push_back({world, p.radius});
    }
    return out;
}

TEST_P(GeneratedTrack, TheRaisedGateHoldsTheFrontWheelAndTheDroppedGateLetsItRollOver) {
    for (const StartPosition& p : track.gates.start_positions) {
        Statue& segment = track.statues.statues[size_t(p.statue)];
        ASSERT_NE(segment.shape, nullptr);
        FrontWheel wheel = wheel_at_gate(p, track.hf);

        // Raised: rolled forward, the tyre meets the gate's edge within a foot or so, and the
        // gate pushes it back and down, never up and over.
        pose_gate_segment(segment, track.hf, 1.0f);
        auto raised = gate_spheres(segment);
        double caught = -1;
        Vec3 push;
        for (double d = 0; d < 2 && caught < 0; d += 0.01) {
            Vec3 axle = wheel.axle + wheel.forward * d;
            for (const auto& [centre, radius] : raised)
                if (touches(wheel, axle, centre, radius, push)) caught = d;
        }
        EXPECT_GT(caught, 0.05) << "the wheel stands clear of the raised gate";
        EXPECT_LT(caught, 1.5) << "the gate is right in front of the wheel";
        EXPECT_LT(dot(push, wheel.forward), -0.5) << "it pushes the wheel back";
        EXPECT_LE(push.y, 0.05) << "it gives the wheel nothing to climb";

        // Dropped: what is left above the ground is a bump a wheel rolls straight over.
        pose_gate_segment(segment, track.hf, 0.0f);
        for (const auto& [centre, radius] : gate_spheres(segment))
            EXPECT_LE(centre.y + radius - elevation_at(track.hf, float(centre.x), float(centre.z)), 0.15);
    }
}

// How far (x, z) is inside the racing surface (> 0 on it), measured to every `stride`-th sample
// of the centre lines.
double inside_course(const Course& course, double x, double z, size_t stride) {
    double deepest = -1e9;
    for (size_t p = 0; p < course.paths.size(); ++p)
        for (size_t i = 0; i < course.paths[p].samples.size(); i += stride) {
            const PathSample& s = course.paths[p].samples[i];
            deepest = std::max(deepest, half_width_at(course, int(p), s.s) - std::hypot(x - s.p.x, z - s.p.z));
        }
    return deepest;
}

}  // namespace

// Each skill's lines load without a complaint, chain into a whole lap that leads into the next
// lap, and stay within the speeds of their pace, taking off from every jump at a speed that lands
// it; they keep to the track, the racing line using its width through the turns; a better skill
// rides the lap faster.
TEST_P(GeneratedTrack, EachSkillsLinesLoadAndChainRoundTheLap) {
    const Course course = GetParam().course();
    std::vector<std::pair<Vec2, JumpSpeeds>> lips;
    for (const Jump& jump : course.jumps)
        lips.emplace_back(sample_at(course.paths[size_t(jump.path)], jump.lip).p,
                          jump_speeds(track.hf, course, jump));
    int64_t lap_tics[kRobotSkills] = {};
    for (int skill = 0; skill < kRobotSkills; ++skill) {
        SCOPED_TRACE(skill);
        LineStore store;
        size_line_store(store, track.gates);
        const std::string path = lines_file_path(GetParam().dir, skill);
        UniqueStream stream(stream_open(path.c_str(), "rb"));
        ASSERT_TRUE(stream);
        ASSERT_TRUE(read_lines(store, stream.get(), path.c_str(), false));
        EXPECT_TRUE(messages().empty()) << testing::PrintToString(messages());

        plan_laps(store, false);
        for (int32_t id : store.lap_plans[size_t(skill)]) EXPECT_GT(id, 0);
        const int first = store.first_lap_sections, per_lap = store.normal_lap_sections;
        const LineChain lap = plan_chain(store, first, per_lap, skill);
        ASSERT_LT(lap.cost, kNoContinuationCost);
        const Line& last = store_section(store, first + per_lap - 1)[size_t(lap.lines.back())];
        const Line& again = store_section(store, first)[size_t(lap.lines.front())];
        EXPECT_TRUE(lines_compatible(last, again)) << "the lap leads into the next one";

        const RidingPace pace = riding_pace(skill);
        double widest = 0;  // ft off the centre line, of any line of a normal lap
        for (size_t section_index = 0; section_index < store.sections.size(); ++section_index)
            for (const Line& line : store.sections[section_index])
                for (size_t i = 0; i < line.samples.size(); ++i) {
                    const LineSample& s = line.samples[i];
                    EXPECT_LE(std::fabs(s.speed), float(pace.top_speed));
                    EXPECT_TRUE(std::isfinite(s.y));
                    // Every 2 ft of the centre lines is near enough: a few hundredths of a foot.
                    const double inside = inside_course(course, s.x, s.z, 8);
                    EXPECT_GE(inside, 1.5) << "at " << s.x << ", " << s.z;
                    if (int(section_index) >= first)
                        widest = std::max(widest, course.half_width - inside);
                    // Every skill takes off from a lip at a speed that lands the jump.
                    if (s.speed < 0 && i > 0 && line.samples[i - 1].speed >= 0) {
                        const JumpSpeeds* nearest = nullptr;
                        double best = 0;
                        for (const auto& [lip, speeds] : lips) {
                            const double d = std::hypot(s.x - lip.x, s.z - lip.z);
                            if (!nearest || d < best) nearest = &speeds, best = d;
                        }
                        ASSERT_TRUE(nearest);
                        EXPECT_GE(-s.speed, nearest->slowest) << "at " << s.x << ", " << s.z;
                        EXPECT_LE(-s.speed, nearest->fastest) << "at " << s.x << ", " << s.z;
                    }
                }
        EXPECT_GE(widest, 6) << "the racing line runs wide into a turn and to its inside";
        for (int s = first; s < first + per_lap; ++s)
            lap_tics[skill] += store_section(store, s)[size_t(lap.lines[size_t(s - first)])].time_a;
    }
    EXPECT_LT(lap_tics[2], lap_tics[1]);
    EXPECT_LT(lap_tics[1], lap_tics[0]);
    EXPECT_GT(lap_tics[2], GetParam().fastest_lap * 128);
    EXPECT_LT(lap_tics[0], GetParam().slowest_lap * 128);
}

// The trees, banners, flaggers and trackside statues load as the program reads them, and every
// one stands off the racing surface (the statues have no shapes, so they cannot change a race).
TEST_P(GeneratedTrack, TracksideObjectsStandClearOfTheRacingSurface) {
    const BillboardTable& billboards = track.billboards;
    const Flaggers& flaggers = track.flaggers;
    EXPECT_EQ(flaggers.start.billboard, kRoostBillboards);
    EXPECT_EQ(flaggers.start.texture_names.size(), 5u);
    EXPECT_EQ(flaggers.lap_board.texture_names.size(), 4u);
    EXPECT_GE(flaggers.gate_flaggers.size(), 3u);
    for (const GateFlagger& g : flaggers.gate_flaggers) EXPECT_GE(g.gates[0], 0);
    EXPECT_GE(billboards.billboards.size() - size_t(billboards.first_track_billboard), 30u);
    EXPECT_GE(track.statues.statues.size() - size_t(track.statues.first_track_statue), 30u);

    const Course course = GetParam().course();
    auto intrusion = [&](double x, double z) { return inside_course(course, x, z, 1); };
    std::vector<std::array<double, 3>> places;  // x, z, the object's own half size
    for (size_t b = kRoostBillboards; b < billboards.billboards.size(); ++b) {
        const Billboard& board = billboards.billboards[b];
        places.push_back({board.x, board.z, board.aspect * board.height / 2 > 4 ? 0.0 : 0.5});
    }
    places.push_back({flaggers.start.b[0], flaggers.start.b[2], 0.5});
    for (size_t s = size_t(track.statues.first_track_statue); s < track.statues.statues.size(); ++s) {
        const Statue& statue = track.statues.statues[s];
        EXPECT_TRUE(statue.shape_name.empty());
        places.push_back({statue.x, statue.z, 1.0});
    }
    for (const auto& [x, z, half] : places) EXPECT_LT(intrusion(x, z) + half, 0.0) << "at " << x << ", " << z;
}

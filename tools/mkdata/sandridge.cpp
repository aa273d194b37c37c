#include "sandridge.h"

#include <cstdio>
#include <cstdlib>

#include "exact_math.h"

namespace {

// A hot, high sun through a dusty haze.
constexpr TrackLighting kLighting = {
    {0.45f, 0.7f, 0.55f}, {1.0f, 0.97f, 0.9f}, {0.46f, 0.46f, 0.5f},
    {0.22f, 0.21f, 0.2f}, {0.8f, 0.8f, 0.8f},  0.0005f,
};

// The jumps of the course, built like Rabbit Hill's from pieces of slope.
void add_tabletop(Course& course, const char* name, int path, double at, double face_degrees,
                  double height, double top, double landing_degrees) {
    ProfileBuilder table;
    table.ramp_up(degrees(face_degrees), 4, height);
    double lip = table.x();
    table.bend(1.5, degrees(face_degrees), 0);
    table.flat(top);
    double knuckle = table.x();
    table.bend(2, 0, degrees(-landing_degrees));
    table.ramp_down(degrees(landing_degrees), 5);
    course.mounds.push_back(make_mound(name, path, at, table, 0.8));
    course.jumps.push_back({name, path, at + lip, at + knuckle});
}

}  // namespace

Course make_sandridge_course() {
    Course course;
    course.half_width = 12;
    course.start_half_width = 18;
    course.gate_s = 60;
    course.start_taper_end = course.gate_s + 150;
    // Loose sand: the tyres find less grip and the bike ploughs through it.
    course.base_surface = Surface::Sand;
    course.grip = 0.8;
    course.drag = 3;
    // Sand spills far over the verges and shows through the thin grass in patches.
    course.fringe = 10;
    course.bare_share = 0.3;
    // The ridge down the west side whose crest the back straight follows, a big hill on the east
    // side and a lower one in the middle, all over dunes that roll more than a farm field does.
    course.field.hills = {{110, 330, 200, 22}, {110, 560, 200, 22}, {880, 560, 230, 26},
                          {560, 300, 200, 16}};
    course.field.undulation = 4;
    course.field.undulation_scale = 160;
    course.field.rolling = 7;
    course.field.edge_rolling = 14;
    course.field.edge_bank = 24;

    // The lap, from where the last turn sweeps onto the start straight: east along the top to
    // turn 1, down the east side over the big hill, back west along the bottom, up through the
    // middle into a hairpin, round the ridge and back up the west side to the start straight.
    const Vec2 join{500, 930};
    const std::vector<Vec2> lap = {join,       {700, 930}, {960, 720}, {870, 470}, {950, 170},
                                   {780, 80},  {560, 140}, {640, 380}, {560, 640}, {340, 680},
                                   {430, 430}, {230, 300}, {100, 150}, {90, 620},  {260, 720}};
    const std::vector<double> radii = {50, 55, 60, 110, 55, 80, 45, 100, 60, 32, 50, 160, 32, 70, 160};
    CoursePath loop = make_path("lap", lap, radii, true);
    course.turns = find_turns(loop);
    const std::vector<Turn>& turns = course.turns;
    if (turns.size() != lap.size()) {
        fprintf(stderr, "tarvex-mkdata: sandridge has %zu turns, laid out for %zu\n", turns.size(),
                lap.size());
        abort();
    }

    // The start straight: from the back of the start area, through the gate, to the join.
    CoursePath lead = make_path("start", {{160, 930}, loop.samples[0].p}, {0, 0}, false);
    course.paths = {lead, loop};
    const int kLead = 0, kLap = 1;
    auto after = [&](int turn, double distance) { return turns[size_t(turn)].s_out + distance; };

    // Down from turn 1, a big tabletop.
    add_tabletop(course, "tabletop", kLap, after(0, 60), 26, 5.5, 24, 22);
    // Over the shoulder of the east hill, rollers.
    course.mounds.push_back(make_mound("east rollers", kLap, after(1, 50), waves(3, 30, 2.5), 0.35));
    // Down the east side, the sand whoops.
    course.mounds.push_back(make_mound("whoops", kLap, after(2, 60), waves(10, 11, 1.1), 0.6));
    // Along the bottom, a double.
    add_double(course, kLap, after(4, 50));
    // Up through the middle, a small tabletop.
    add_tabletop(course, "middle table", kLap, after(5, 60), 22, 3.5, 12, 18);
    course.mounds.push_back(make_mound("middle rollers", kLap, after(6, 50), waves(2, 32, 2.0), 0.35));
    // Out of the hairpin, a tabletop on the way up the ridge.
    add_tabletop(course, "ridge table", kLap, after(8, 60), 24, 4.5, 18, 20);
    // Along the ridge's back, the long straight: a big tabletop, then rollers down its end.
    add_tabletop(course, "ridge top", kLap, after(11, 90), 26, 6, 26, 22);
    course.mounds.push_back(make_mound("ridge rollers", kLap, after(11, 260), waves(3, 34, 2.5), 0.35));

    // Sand piles up on the outside of every turn; the sweepers carry lower berms, and the kink
    // and the two bends onto the start straight, whose outside is the start area, stay flat.
    for (size_t i = 0; i < turns.size(); ++i) {
        const Turn& turn = turns[i];
        if (i == 10 || i == 13 || i == 14) continue;
        const double radius = radii[(i + 1) % radii.size()];
        Berm berm;
        berm.path = kLap;
        berm.s_in = turn.s_in;
        berm.s_out = turn.s_out;
        berm.outside = -turn.direction;
        berm.edge_angle = degrees(radius >= 100 ? 26 : 30);
        berm.bank_start = i == 0 ? -4 : -2;
        course.berms.push_back(berm);
    }

    // The start area is hard-pack behind and around the gate; sand from there on.
    course.surfaces.push_back({kLead, 0, course.gate_s + 30, Surface::HardPack});

    // Checkpoint 0 is on the start straight, the last one is the finish line; the others sit
    // just out of the turns, before the jumps; out of a hairpin, once its legs have parted.
    course.checkpoints = {{kLead, course.gate_s + 45}};
    for (int turn : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12}) {
        const bool hairpin = turn == 8 || turn == 11;
        course.checkpoints.push_back({kLap, after(turn, hairpin ? 45 : 20)});
    }
    course.checkpoints.push_back({kLap, 60});
    const int count = int(course.checkpoints.size());
    for (int i = 0; i < count; ++i) course.first_lap.push_back(i);
    for (int i = 1; i < count; ++i) course.normal_lap.push_back(i);
    return course;
}

TrackPlan sandridge_plan() {
    TrackPlan plan;
    plan.dir = "sandridge";
    plan.display_name = "Sand Ridge";
    plan.size_exponent = 9;  // 1025 x 1025 vertices
    plan.spacing = 1;
    plan.lighting = kLighting;
    plan.course = make_sandridge_course();
    const Course& course = plan.course;
    // Each tower watches the approach to the checkpoints it lists, from outside the course.
    plan.cameras = {
        {0, course.gate_s - 20, -34, 14, {0}},              // behind the start, right of the gate
        {1, turn_middle(course, 0), 46, 12, {1}},           // inside turn 1
        {1, past_turn(course, 0, 70), 38, 15, {2}},         // beside the tabletop
        {1, past_turn(course, 1, 60), -40, 16, {3}},        // on the east hill
        {1, past_turn(course, 2, 90), 36, 14, {4, 5}},      // the whoops
        {1, past_turn(course, 4, 60), 38, 14, {6}},         // the double
        {1, past_turn(course, 5, 70), -36, 14, {7}},        // the middle table
        {1, turn_middle(course, 7), 42, 12, {8, 9}},        // round to the hairpin
        {1, past_turn(course, 8, 70), 36, 15, {10}},        // the ridge table
        {1, past_turn(course, 11, 100), 38, 16, {11, 12}},  // the ridge top
        {1, turn_middle(course, 13), 44, 12, {13}},         // the bend onto the start straight
    };
    // Dry, sandy ground: scattered pines and low scrub rather than broad trees, hay bales along
    // more of every turn and tape round their insides.
    TrackDressing& dressing = plan.dressing;
    dressing.tree_cells = 32;  // cells of 32 ft, as on Rabbit Hill
    dressing.bare_cells = 0.55;
    dressing.pine_share = 0.45;
    dressing.scrub_share = 0.8;
    dressing.bale_reach = 11;
    dressing.turn_tape = true;
    return plan;
}

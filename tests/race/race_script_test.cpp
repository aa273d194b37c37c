// The track script in a race: every native called with good and bad arguments from a script,
// scripts that never end, never stop allocating or never stop recursing stopped while the race
// goes on, and a scripted race that replays its statues and billboards tic for tic.
#include "race/race_script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/tic.h"
#include "race/demo.h"
#include "race/race_hash.h"
#include "race_test_support.h"

namespace {

// The script's statue 0 stands free, statue 1 has a collision shape.
constexpr const char* kStatues =
    "[ 40 0 40 ] 0 @bale.jm @bale.png null\n"
    "[ 60 0 60 ] 0 @bale.jm @bale.png @gate.shp\n";
// The number of billboards appended past first_track_billboard; the script addresses them as 0 to
// 2, so 3 is the first index out of range, and check_objects swaps its bad index 2 for 3 when it
// tests billboards.
constexpr int kScriptBillboards = 3;

// One call that reached the fake mixer: the handle the mixer was given, the operation, and as many
// floats as that operation carries (3, 1 or 0).
struct SoundCall {
    int handle;
    ScriptSoundOp op;
    std::vector<float> values;
};

// A RaceTrack whose services are fakes that record every texture, sound and sound call a script
// asks for, so tests can compare what a script did against what reached the engine.
class TrackScriptRace : public RaceTrack {
protected:
    // Installs the track with `script` as its frills.js (none when null) and resets a race of
    // two computer riders. The track's billboards file is stood in for by three billboards
    // appended after the reset.
    bool start(const char* script, bool record = false) {
        // Starts from the usual test track files and replaces only the statues file, so the
        // script's statues 0 and 1 are the two lines of kStatues.
        TrackFiles files = race_track_files();
        files["statues"] = kStatues;
        // With a null script the frills.js key is not set here at all, which the no-script test
        // relies on to get no script context.
        if (script) files["frills.js"] = script;
        install(files);
        return restart(record);
    }

    // Both slots are computer riders over 2 laps; record and playback are passed straight into the
    // reset request.
    bool restart(bool record = false, bool playback = false) {
        LineUp line_up{};
        line_up[0] = line_up[1] = LineUpRobot;
        RaceReset request;
        request.line_up = &line_up;
        request.laps = 2;
        request.record_demo = record;
        request.playback = playback;
        track.dir = "oval";
        // A failed reset returns false before the billboards are appended, so callers must check
        // the result before touching script billboards.
        if (!reset_race(race, request, list, race_services(), &viewed_slot)) return false;
        // The billboards go in after reset_race, so each reset, including the playback resets,
        // must be followed by this call.
        add_billboards();
        return true;
    }

    void add_billboards() {
        BillboardTable& table = track.billboards;
        // Resizing to exactly first_track_billboard + 3 gives the script indices 0 to 2, with any
        // extra entries dropped and new ones default-constructed.
        table.billboards.resize(size_t(table.first_track_billboard + kScriptBillboards));
    }

    // Each call builds fresh lambdas bound to this fixture; the recorded vectors keep growing
    // across resets within one test because nothing clears them.
    RaceServices race_services() {
        RaceServices s{.track = services};
        // The id is 100 plus the number of textures read so far, counted after the push, so the
        // first texture is 101, which is what check_services expects.
        s.script.read_texture = [this](const std::string& name) {
            script_textures.push_back(name);
            return TextureId(100 + script_textures.size());
        };
        // Only texture 101 can begin a custom frame; 0 and NaN must be refused before this fake is
        // reached, or it would answer false anyway.
        s.script.begin_custom_frame = [](TextureId texture) { return texture == 101; };
        // The first sound gets handle 41 from the mixer, while the script sees 1, so the final
        // checks show the script's handle is mapped before it reaches the mixer.
        s.script.load_sound = [this](const std::string& name) {
            sounds_loaded.push_back(name);
            return int(40 + sounds_loaded.size());
        };
        s.script.sound_op = [this](int handle, ScriptSoundOp op, const float* values) {
            // Position and Velocity carry 3 floats, Start and Stop none, and every other op 1; for
            // example, a volume of 0.5 is recorded as {0.5}.
            const int count = op == ScriptSoundOp::Position || op == ScriptSoundOp::Velocity ? 3
                              : op == ScriptSoundOp::Start || op == ScriptSoundOp::Stop  ? 0
                                                                                          : 1;
            sound_calls.push_back({handle, op, std::vector<float>(values, values + count)});
        };
        // Fills position with 1,2,3 and matrix[r][c] with 10r+c; the script reads m back as
        // 0,10,20,1,11,21,2,12,22, which is column by column.
        s.script.camera = [](float position[3], float matrix[3][3]) {
            for (int i = 0; i < 3; ++i) position[i] = float(i + 1);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) matrix[r][c] = float(10 * r + c);
        };
        return s;
    }

    // Script statue i is track statue first_track_statue + i; the track's own statues come before
    // the script's.
    Statue& script_statue(int i) {
        return track.statues.statues[size_t(track.statues.first_track_statue + i)];
    }
    Billboard& script_billboard(int i) {
        return track.billboards.billboards[size_t(track.billboards.first_track_billboard + i)];
    }

    // Calls a function of the script by name; its error text is the failure message.
    void expect_script_passes(const char* function) {
        // ASSERT in a void helper only leaves the helper; the calling test goes on, and the later
        // calls still run.
        ASSERT_NE(race.script.context, nullptr);
        ScriptContext& context = *race.script.context;
        // Each check function returns 1 through verdict() or throws with every failed expectation
        // joined, so a thrown error shows up as last_error in the failure message.
        EXPECT_EQ(call_script(context, function, nullptr, 0, 1000), 1.0) << context.last_error;
    }

    // Matches substrings, because engine messages wrap the error text, for example with a
    // "javascript error:" prefix.
    bool any_message_has(const std::vector<std::string>& messages, const std::string& part) {
        for (const std::string& m : messages)
            if (m.find(part) != std::string::npos) return true;
        return false;
    }

    // Filled only by the fakes in race_services, in call order.
    std::vector<std::string> script_textures, sounds_loaded;
    std::vector<SoundCall> sound_calls;
};

// Every native, from a script: what it answers for good arguments and how it refuses bad ones.
constexpr const char* kNativesScript = R"js(
var failures = [];
function expect(what, got, want) {
    if (got !== want) failures.push(what + ': got ' + got + ', want ' + want);
}
function expect_throws(what, f) {
    try { f(); failures.push(what + ': no error'); } catch (e) {}
}
function verdict() {
    if (failures.length) throw new Error(failures.join('; '));
    return 1;
}

function check_race() {
    expect('max slots', qx.get_max_slots(), 160);
    expect('max_slots', qx.max_slots, 160);
    expect('seconds per tic', qx.get_seconds_per_tic(), 0.0078125);
    expect('tics per second', qx.tics_per_second, 128);
    expect('running count', qx.get_running_count(), 2);
    expect('running order', qx.get_running_order().length, 2);
    var first = qx.get_running_order_slot(0);
    expect('first entry', first === 0 || first === 1, true);
    expect('position', qx.get_running_order_position(0), 0);
    expect('time', qx.get_running_order_time(0), 0);
    var outside = [-1, 160, 1e300, -1e300, NaN, Infinity, 'x', {}, undefined];
    for (var i = 0; i < outside.length; ++i) {
        var v = outside[i];
        expect('order slot ' + v, qx.get_running_order_slot(v), 0);
        expect('order position ' + v, qx.get_running_order_position(v), 0);
        expect('order time ' + v, qx.get_running_order_time(v), 0);
        expect('down ' + v, qx.get_rider_down(v), 0);
        expect('timing position ' + v, qx.get_timing_position(v), -1);
        expect('timing ' + v, qx.get_timing(v, 0), -1);
        expect('timing of gate ' + v, qx.get_timing(0, v), -1);
        expect('number ' + v, qx.get_rider_number(v), '');
        expect('name ' + v, qx.get_rider_name(v), '');
        expect('bike ' + v, qx.get_bike_model(v), '');
        expect('front depth ' + v, qx.get_front_contact_depth(v), 0);
        expect('position ' + v, qx.get_position(v), null);
        expect('velocity ' + v, qx.get_velocity(v), null);
        expect('front slip ' + v, qx.get_front_contact_slip(v, []), false);
    }
    expect('an empty slot', qx.get_timing_position(7), -1);
    expect('a rider', qx.get_timing_position(0), 0);
    expect('its bike', qx.get_bike_model(0).length > 0, true);
    expect('its name', typeof qx.get_rider_name(0), 'string');
    expect('down', qx.get_rider_down(0), 0);
    var a = [9, 9, 9];
    expect('no rider', qx.get_position_(20, a), false);
    expect('zeros', a.join(), '0,0,0');
    var p = qx.get_position(0);
    expect('a rider where it stands', p !== null && p[1] > 0 && p[1] < 10, true);
    expect('its velocity', qx.get_velocity(0).length, 3);
    var depth = qx.get_rear_contact_depth(0);
    expect('rear depth', depth >= 0, true);
    expect('rear touching', qx.get_rear_contact_position(0, a), depth > 0);
    expect_throws('an array that is none', function () { qx.get_position_(0, 5); });
    expect_throws('no array at all', function () { qx.get_front_contact_velocity(0); });

    expect('laps', qx.get_finish_laps(), 2);
    expect('time limit', qx.get_finish_time(), 0);
    expect('gate not yet down', qx.get_gate_drop_time(), -1);
    expect('first lap', qx.first_lap_length, 4);
    expect('normal lap', qx.normal_lap_length, 4);
    expect('lap 0', qx.lap_to_index(0), 0);
    expect('lap 2', qx.lap_to_index(2), 7);
    expect('index 3', qx.index_to_lap(3), 0);
    expect('index 4', qx.index_to_lap(4), 1);
    expect('index 8', qx.index_to_lap(8), 2);

    expect('flat ground', qx.get_elevation(64, 64), 0);
    var ground = [[NaN, 0], [1e308, -1e308], [Infinity, 5], ['x', 'y']];
    for (var g = 0; g < ground.length; ++g) {
        var e = qx.get_elevation(ground[g][0], ground[g][1]);
        expect('elevation at ' + ground[g], isFinite(e), true);
        var t = qx.get_tile_number(ground[g][0], ground[g][1]);
        expect('tile at ' + ground[g], t >= 0 && t < 256, true);
    }
    return verdict();
}

function check_objects() {
    expect('move', qx.move_statue(0, 30, 1, 32, 0.5), true);
    expect('a statue with a shape', qx.move_statue(1, 30, 1, 30, 0), false);
    var bad = [2, -1, 1e10, NaN, 'x'];
    for (var i = 0; i < bad.length; ++i) {
        expect('statue ' + bad[i], qx.move_statue(bad[i], 1, 1, 1, 0), false);
        expect('absolute ' + bad[i], qx.move_statue_absolute(bad[i], 1, 1, 1, [1, 0, 0, 0, 1, 0, 0, 0, 1]), false);
        expect('pose ' + bad[i], qx.pose_statue(bad[i], 1, [0, 0, 0], [0, 0, 0], [1, 0, 0, 0, 1, 0, 0, 0, 1]), false);
        expect('billboard ' + bad[i], qx.move_billboard(bad[i] === 2 ? 3 : bad[i], 1, 1, 1), 0);
        expect('size ' + bad[i], qx.size_billboard(bad[i] === 2 ? 3 : bad[i], 1), 0);
        expect('colour ' + bad[i], qx.color_billboard(bad[i] === 2 ? 3 : bad[i], 1, 1, 1, 1), 0);
    }
    expect('to infinity', qx.move_statue(0, Infinity, 0, 0, 0), false);
    expect('absurd heading', qx.move_statue(0, 1, 1, 1, 1e30), false);
    expect('far away', qx.move_statue(0, 1e7, 1, 1, 0), false);
    expect('a short rotation', qx.move_statue_absolute(0, 1, 2, 3, [1, 2]), false);
    expect('a rotation with NaN', qx.move_statue_absolute(0, 1, 2, 3, [1, 2, 3, 4, NaN, 6, 7, 8, 9]), false);
    expect_throws('a rotation that is a number', function () { qx.move_statue_absolute(0, 1, 2, 3, 5); });
    expect('absolute', qx.move_statue_absolute(0, 10, 20, 30, [1, 2, 3, 4, 5, 6, 7, 8, 9]), true);

    var six = [1, 2, 3, 4, 5, 6], rot = [];
    for (var r = 0; r < 18; ++r) rot.push(r);
    expect('pose 0 parts', qx.pose_statue(0, 0, six, six, rot), false);
    expect('pose 33 parts', qx.pose_statue(0, 33, six, six, rot), false);
    expect('pose from short arrays', qx.pose_statue(0, 3, six, six, rot), false);
    expect('pose', qx.pose_statue(0, 2, six, [7, 8, 9, 10, 11, 12], rot), true);
    expect('another part count', qx.pose_statue(0, 1, six, six, rot), false);
    expect('the same count again', qx.pose_statue(0, 2, six, [7, 8, 9, 10, 11, 12], rot), true);
    expect_throws('a pose from no arrays', function () { qx.pose_statue(0, 2, 1, 2, 3); });

    expect('billboard on the ground', qx.move_billboard(0, 5, 2, 6), 1);
    expect('billboard anywhere', qx.move_billboard_absolute(1, 5, -3, 6), 1);
    expect('billboard past infinity', qx.move_billboard_absolute(1, 5, -Infinity, 6), 0);
    expect('size', qx.size_billboard(1, 4), 1);
    expect('negative size', qx.size_billboard(1, -1), 0);
    expect('absurd size', qx.size_billboard(1, 1e9), 0);
    expect('colour with NaN', qx.color_billboard(2, 2, 0.5, -1, NaN), 0);
    expect('colour', qx.color_billboard(2, 2, 0.5, -1, 1), 1);
    return verdict();
}

function check_services() {
    var s = qx.add_sound('@crowd.wav');
    expect('a sound', s, 1);
    expect('a path outside', qx.add_sound('/etc/passwd'), 0);
    expect('a path upward', qx.add_sound('@../x.wav'), 0);
    expect('a name that is no string', qx.add_sound({}), 0);
    qx.start_sound(s);
    qx.set_sound_pos(s, 1, 2, 3);
    qx.set_sound_vol(s, NaN);
    qx.set_sound_vol(s, 0.5);
    qx.start_sound(0);
    qx.start_sound(2);
    qx.stop_sound(-1e300);
    expect('texture', qx.read_texture('@sign.png'), 101);
    expect('texture outside', qx.read_texture('../sign.png'), 0);
    expect('custom frame', qx.begin_custom_frame(101), 1);
    expect('custom frame of no texture', qx.begin_custom_frame(0), 0);
    expect('custom frame of NaN', qx.begin_custom_frame(NaN), 0);
    expect('custom frame without a renderer', qx.end_custom_frame(101), 0);
    expect('paste without a renderer', qx.paste_custom_frame(101, 0, 0, 0, 0, 0, 1, 1), 0);
    var p = [], m = [];
    expect('camera', qx.get_camera_location(p, m), 1);
    expect('camera position', p.join(), '1,2,3');
    expect('camera rotation', m.join(), '0,10,20,1,11,21,2,12,22');
    expect_throws('a camera into nothing', function () { qx.get_camera_location(); });
    qx.message('hello from the track');
    return verdict();
}
)js";

// The three check functions run in order and share the script's statues, so the state checked
// after them is what check_objects left.
TEST_F(TrackScriptRace, NativesAnswerGoodArgumentsAndRefuseBadOnes) {
    ASSERT_TRUE(start(kNativesScript));
    // Drains whatever loading the track reported, so the last check sees only the script's
    // message.
    take_messages();
    expect_script_passes("check_race");
    expect_script_passes("check_objects");
    expect_script_passes("check_services");

    const Statue& moved = script_statue(0);
    // 10, 20, 30 come from the final move_statue_absolute call; the later pose_statue calls leave
    // the position alone.
    EXPECT_EQ(moved.x, 10);
    EXPECT_EQ(moved.y, 20);
    EXPECT_EQ(moved.z, 30);
    // The script gave [1..9] row by row; stored transposed, rotation[0][1] takes element 3 (value
    // 4) and rotation[2][0] takes element 2 (value 3).
    EXPECT_EQ(moved.rotation[0][1], 4) << "the rotation is stored transposed";
    EXPECT_EQ(moved.rotation[2][0], 3);
    // Two parts from the last successful pose; the refused one-part pose between the two good ones
    // changed nothing.
    ASSERT_EQ(moved.pose.size(), 2u);
    // Part 1 takes elements 3 to 5 of each six-value array and 9 to 17 of rot: centre[0] is 4,
    // translation[2] is 12 and rotation[8] is 17.
    EXPECT_EQ(moved.pose[1].centre[0], 4);
    EXPECT_EQ(moved.pose[1].translation[2], 12);
    EXPECT_EQ(moved.pose[1].rotation[8], 17);
    EXPECT_EQ(track.hf.changed_flags, kChangedAll);
    // Statue 1 has a collision shape, so its move was refused and it stays where kStatues put it,
    // with no pose.
    const Statue& fixed = script_statue(1);
    EXPECT_EQ(fixed.x, 60);
    EXPECT_TRUE(fixed.pose.empty());

    EXPECT_EQ(script_billboard(0).x, 5);
    // move_billboard measures y above the ground, and get_elevation answered 0 here, so y stays 2.
    EXPECT_EQ(script_billboard(0).y, 2) << "2 ft above the flat ground";
    // move_billboard_absolute keeps y as given, even below the ground.
    EXPECT_EQ(script_billboard(1).y, -3);
    EXPECT_EQ(script_billboard(1).height, 4);
    // color_billboard(2, 2, 0.5, -1, 1) maps each channel onto 0 to 255 with clamping: 2 becomes
    // 255, 0.5 becomes 128, -1 becomes 0, and 1 becomes 255.
    const uint8_t* colour = script_billboard(2).colour;
    EXPECT_EQ((std::vector<int>{colour[0], colour[1], colour[2], colour[3]}),
              (std::vector<int>{255, 128, 0, 255}));

    // The outside path, the upward path and the non-string name were refused before load_sound.
    EXPECT_EQ(sounds_loaded, std::vector<std::string>{"@crowd.wav"});
    // Only start(s), the position and the 0.5 volume get through; the NaN volume, handles 0 and 2,
    // and -1e300 are all dropped.
    ASSERT_EQ(sound_calls.size(), 3u) << "the bad calls never reach the mixer";
    EXPECT_EQ(sound_calls[0].op, ScriptSoundOp::Start);
    // 41 is the mixer's own handle for what the script calls sound 1.
    EXPECT_EQ(sound_calls[0].handle, 41);
    EXPECT_EQ(sound_calls[1].values, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(sound_calls[2].values, std::vector<float>{0.5f});
    EXPECT_EQ(script_textures, std::vector<std::string>{"@sign.png"});
    // The message from the script comes out as given, with no error text around it.
    EXPECT_EQ(take_messages(), std::vector<std::string>{"hello from the track"});
}

// A race must run with no script, with a script that fails to parse, and with one that sets only a
// frame handler.
TEST_F(TrackScriptRace, WithoutAScriptOrWithABrokenOneTheRaceRuns) {
    ASSERT_TRUE(start(nullptr));
    // Without frills.js there is no context, and script_frame and race_tic must cope with the null
    // context.
    EXPECT_EQ(race.script.context, nullptr);
    script_frame(race);
    for (int i = 0; i < 4; ++i) race_tic(race);
    EXPECT_EQ(race.tic, 4);

    // Drains messages from the first race so the syntax error check below sees only the new load.
    take_messages();
    ASSERT_TRUE(start("var x = ;"));
    ASSERT_NE(race.script.context, nullptr) << "a script with errors stays loaded";
    std::vector<std::string> messages = take_messages();
    // The message count is streamed as the failure detail.
    EXPECT_TRUE(any_message_has(messages, "javascript error: SyntaxError")) << messages.size();

    // A script without a tic handler is not called and says nothing.
    ASSERT_TRUE(start("delete qx.tic_handler; qx.frame_handler = function (s) { qx.seen = s; };"
                      "function seen() { return qx.seen; }"));
    // Drains load messages so only what the tics and frame say is checked.
    take_messages();
    for (int i = 0; i < 200; ++i) race_tic(race);
    script_frame(race);
    EXPECT_TRUE(take_messages().empty());
    // 1.5625 is 200 tics × 0.0078125 s, so the frame handler is given elapsed seconds, not a tic
    // count.
    EXPECT_EQ(call_script(*race.script.context, "seen", nullptr, 0, 100), 1.5625)
        << "the frame handler saw tic 200";
}

// Each runaway gets a fresh race; a faulting handler must cost bounded time, report once, and
// leave race.tic counting.
TEST_F(TrackScriptRace, RunawayHandlersAreStoppedAndTheRaceGoesOn) {
    struct Runaway {
        const char* script;
        const char* error;
        const char* or_error;
        // Set only for the plain endless loop, the one case that must always time out.
        bool switched_off;  // ran out of time, so not called again
    } runaways[] = {
        {"qx.tic_handler = function () { for (;;) {} };", "execution timeout", nullptr, true},
        // Whichever comes first: the heap is full or the time is up.
        {"var hoard = []; qx.tic_handler = function () { for (;;) hoard.push([hoard.length]); };",
         "alloc failed", "execution timeout", false},
        {"function dive(n) { return dive(n + 1) + 1; } qx.tic_handler = dive;",
         "RangeError: callstack limit", "execution timeout", false},
    };
    for (const Runaway& runaway : runaways) {
        SCOPED_TRACE(runaway.script);
        // The reset starts the race at tic 0, which is why 8 tics bring it to exactly 8.
        ASSERT_TRUE(start(runaway.script));
        take_messages();
        // Wall-clock time over all 8 tics, to tell one budget spent from one spent per tic.
        const auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < 8; ++i) race_tic(race);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        // The race itself advances on every tic even while the script fails.
        EXPECT_EQ(race.tic, 8);
        const std::vector<std::string> messages = take_messages();
        EXPECT_TRUE(any_message_has(messages, runaway.error) ||
                    (runaway.or_error && any_message_has(messages, runaway.or_error)))
            << (messages.empty() ? "no message" : messages[0]);
        // Repeated failures of the same kind are reported only once.
        EXPECT_EQ(messages.size(), 1u) << "the same error is shown once";
        const ScriptContext& context = *race.script.context;
        // The context is read after the failure and must not report more heap used than its limit.
        EXPECT_LE(context.heap_used, context.heap_limit);
        // After a timeout the handler is switched off, so 8 tics stay well under one budget per
        // tic.
        if (runaway.switched_off) {
            EXPECT_TRUE(race.script.tic_handler_off);
            EXPECT_LT(seconds, 2.0) << "one budget, not one per tic";
        } else if (!race.script.tic_handler_off) {
            // Stopped by the heap or the stack: every tic tries again and fails the same way.
            EXPECT_LT(seconds, 8 * (kScriptCallBudgetMs / 1000.0) + 4);
        }
    }

    // A script that never finishes loading is stopped too, and the race starts.
    ASSERT_TRUE(start("for (;;) {}"));
    // The load-time loop must end with a timeout message rather than block start().
    EXPECT_TRUE(any_message_has(take_messages(), "execution timeout"));
    race_tic(race);
    EXPECT_EQ(race.tic, 1);
}

// Moves the script's statue and billboards from the clock, Math.random and the running order.
constexpr const char* kAnimatingScript = R"js(
var spin = 0;
qx.tic_handler = function (seconds) {
    spin += Math.random() * 0.1;
    var laps = qx.get_running_order_position(0) + qx.get_gate_drop_time();
    qx.move_statue(0, 40 + Math.cos(spin) * 10, 1 + laps, 40 + Math.sin(spin) * 10, spin);
    qx.pose_statue(0, 1, [0, 1, 0], [seconds, 0, 0], [1, 0, 0, 0, Math.cos(spin), 0, 0, 0, 1]);
    for (var i = 0; i < 3; ++i) {
        qx.move_billboard(i, 20 + i * 10 + Math.random(), Math.sin(seconds + i), 20);
        qx.size_billboard(i, 1 + Math.random() * 3);
        qx.color_billboard(i, Math.random(), 0.5, seconds / 10, 1);
    }
};
)js";

// Records 400 tics of a script that uses Math.random, then plays the demo back twice and requires
// the same objects and race hash at every tic.
TEST_F(TrackScriptRace, ARecordedScriptedRaceReplaysItsStatuesAndBillboards) {
    // What the script placed, tic by tic.
    using Objects = std::vector<float>;
    // Samples position, three rotation entries, each pose part and every billboard's place, size
    // and two colour channels into one flat vector for comparison.
    auto objects = [this] {
        Objects o;
        const Statue& s = script_statue(0);
        o.insert(o.end(), {s.x, s.y, s.z, s.rotation[0][0], s.rotation[1][2], s.rotation[2][1]});
        for (const StatuePosePart& part : s.pose)
            o.insert(o.end(), {part.translation[0], part.rotation[4]});
        for (int i = 0; i < kScriptBillboards; ++i) {
            const Billboard& b = script_billboard(i);
            o.insert(o.end(), {b.x, b.y, b.z, b.height, float(b.colour[0]), float(b.colour[2])});
        }
        return o;
    };
    constexpr int kTics = 400;

    // The same race without a script: the script must not change the race itself. Both resets
    // seed the race's generator with tic 0.
    race.tic = 0;
    ASSERT_TRUE(start(nullptr));
    for (int i = 0; i < kTics; ++i) race_tic(race);
    // The baseline: the same two robots and 400 tics with no script loaded.
    const uint64_t unscripted_hash = race_state_hash(race, &track.hf);

    race.tic = 0;
    ASSERT_TRUE(start(kAnimatingScript, true));
    std::vector<Objects> recorded;
    for (int i = 0; i < kTics; ++i) {
        race_tic(race);
        recorded.push_back(objects());
    }
    // The script moves only its own statue and billboards, so the hashed race state must match the
    // race without a script.
    EXPECT_EQ(race_state_hash(race, &track.hf), unscripted_hash);
    EXPECT_NE(recorded.front(), recorded.back()) << "the script moved things";
    // Recording ends before playback so the demo holds exactly these 400 tics.
    demo_stop_recording(race);

    // Played back twice, each from a freshly loaded track: the same objects at every tic, and
    // the same race.
    std::vector<uint64_t> first_hashes;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Forces the next reset to load the track afresh instead of reusing the statues and
        // billboards the script moved.
        race.reload_track = true;
        // An empty line-up; with playback set, the slots come from the demo, so slot 0 must become
        // a Replay slot.
        LineUp nobody{};
        RaceReset request;
        request.line_up = &nobody;
        request.playback = true;
        // A different seed for the race's generator, so matching objects must come from the
        // recording, not from the same seed being drawn again.
        race.tic = 12345;  // the seed of the race's own generator differs from the recording's
        ASSERT_TRUE(reset_race(race, request, list, race_services(), &viewed_slot));
        // The reset rebuilds the billboards, so the script's three must be appended again.
        add_billboards();
        ASSERT_EQ(race.slots[0].kind, SlotKind::Replay);
        for (int i = 0; i < kTics; ++i) {
            race_tic(race);
            // The first mismatch stops this run, and the tic index is reported.
            ASSERT_EQ(objects(), recorded[size_t(i)]) << "tic " << i;
            const uint64_t hash = race_state_hash(race, &track.hf);
            // Run 0 stores each tic's hash, and run 1 must repeat them exactly.
            if (run == 0) first_hashes.push_back(hash);
            else ASSERT_EQ(hash, first_hashes[size_t(i)]) << "tic " << i;
        }
    }
}

}  // namespace

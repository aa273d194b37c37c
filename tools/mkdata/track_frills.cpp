#include "track_frills.h"

#include <cstdint>
#include <utility>

#include "output_files.h"

namespace {

constexpr int kHornRate = 22050;

// The script: the horn as the gate drops, the leader's laps called out, and a finish banner
// (the track's first scripted billboard, when it has one) that flashes for the last lap and
// turns to the chequered colours at the flag.
// "{name}" stands for the track's name, "{dir}" for its directory.
constexpr const char* kFrills = R"js(// {name}: an air horn as the gate drops, the leader's laps called out, and the first
// scripted billboard (when the track has one) flashing for the last lap.
var horn = qx.add_sound('@{dir}/horn.raw');
qx.set_sound_freq(horn, 22050);
qx.set_sound_vol(horn, 1);
var horn_blown = false;
var gate_closed_seen = false;
var laps_called = 0;

function blow_horn() {
    var where = [0, 0, 0], turn = [];
    qx.get_camera_location(where, turn);
    qx.set_sound_pos(horn, where[0], where[1], where[2]);
    qx.start_sound(horn);
}

qx.tic_handler = function (seconds) {
    // Only a gate seen dropping: a time trial is already under way when its script starts.
    if (qx.get_gate_drop_time() < 0) gate_closed_seen = true;
    else if (gate_closed_seen && !horn_blown) {
        horn_blown = true;
        blow_horn();
    }
    if (qx.get_running_count() == 0 || qx.normal_lap_length == 0) return;
    var leader = qx.get_running_order_slot(0);
    var done = qx.index_to_lap(qx.get_running_order_position(0));
    var laps = qx.get_finish_laps();
    if (laps <= 0) return;
    if (done > laps_called) {
        laps_called = done;
        if (done >= laps) {
            qx.message('Chequered flag: ' + (qx.get_rider_name(leader) || 'the leader') + ' wins');
            blow_horn();
        } else if (done == laps - 1) {
            qx.message('Last lap!');
        } else {
            qx.message('Lap ' + (done + 1) + ' of ' + laps);
        }
    }
    // The banner: white until the last lap, flashing yellow on it, black at the flag.
    if (done >= laps) qx.color_billboard(0, 0.1, 0.1, 0.1, 1);
    else if (done == laps - 1) qx.color_billboard(0, 1, 1, Math.floor(seconds * 2) % 2 ? 0.2 : 1, 1);
    else qx.color_billboard(0, 1, 1, 1, 1);
};
)js";

// A two-tone air horn, 0.9 s of 16-bit little-endian samples: two sawtooth waves a major third
// apart, with a quick attack and a longer fall. Integer arithmetic only, so every run writes the
// same bytes.
std::string horn_samples() {
    constexpr int kSamples = kHornRate * 9 / 10, kAttack = kHornRate / 50, kRelease = kHornRate / 5;
    std::string bytes;
    bytes.reserve(size_t(kSamples) * 2);
    for (int i = 0; i < kSamples; ++i) {
        // Each wave from -4096 to 4095 at 311 Hz and 392 Hz.
        const int64_t a = int64_t(i) * 311 % kHornRate * 8192 / kHornRate - 4096;
        const int64_t b = int64_t(i) * 392 % kHornRate * 8192 / kHornRate - 4096;
        int64_t envelope = 1024;
        if (i < kAttack) envelope = 1024 * i / kAttack;
        else if (i > kSamples - kRelease) envelope = 1024 * (kSamples - i) / kRelease;
        const int16_t sample = int16_t((a + b) * 3 * envelope / 1024);
        bytes.push_back(char(uint16_t(sample) & 0xff));
        bytes.push_back(char(uint16_t(sample) >> 8));
    }
    return bytes;
}

}  // namespace

bool write_track_frills(const BuiltTrack& track, const std::string& dir, std::string& problem) {
    std::string script = kFrills;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{name}", track.display_name},
                                     {"{dir}", track.dir}})
        script.replace(script.find(key), key.size(), value);
    return save_output(dir + "/frills.js", script, problem) &&
           save_output(dir + "/horn.raw", horn_samples(), problem);
}

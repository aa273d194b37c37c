/*
 * Gives a track's JavaScript a "qx" object of natives that read and change the running race, then
 * drives that script each tic and frame. load_track_script makes an interpreter context whose
 * subject is the RaceState, registers the natives, evaluates a prelude that caches race constants
 * and wraps some natives, then evaluates the track's own file. Each native reads its arguments
 * into plain values, finds the race through race_of, acts on it and pushes at most one result.
 * script_tic and script_frame call the prelude's handler wrappers with the delayed tic count. A
 * handler that runs out of time is switched off for the rest of the race, and an error message is
 * printed only when it differs from the last one shown.
 */
#include "race/race_script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "bike/bike_def.h"
#include "core/messages.h"
#include "core/tic.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "platform/log.h"
#include "race/race_state.h"
#include "track/track.h"

// Natives run inside the interpreter, which reports errors with longjmp: no C++ object with a
// destructor may be alive across a duk_* call that can throw. Arguments are read into plain
// values first, the race is changed, and only then is anything pushed.

namespace {

// Coordinates a script may place things at: far outside any track, yet never near the limits of
// a float or an int conversion.
constexpr double kFarthest = 1.0e6;
// Also bounds each rotation-matrix entry that pose_statue and move_statue_absolute read.
constexpr double kLargestSize = 1.0e4;  // ft, a billboard's height
// With the heading at most 64, the 2^heading turn distance stays below about 1.8e19, well inside a
// float.
constexpr double kLargestHeading = 64;  // radians; a facing statue's turn distance is 2^heading

// The race a native acts on. A finalizer that runs while the heap is destroyed has none.
RaceState& race_of(duk_context* duk) {
    // duk_error longjmps and never returns, so the dereference below is reached only when a race
    // is set.
    void* race = script_subject(duk);
    if (!race) (void)duk_error(duk, DUK_ERR_ERROR, "the race is over");
    return *static_cast<RaceState*>(race);
}

// An index argument within 0..count - 1, else -1 (negative numbers, fractions past the end,
// NaN and anything that is not a number count as outside).
int index_arg(duk_context* duk, int at, int count) {
    // Fractions are truncated toward zero once they pass the range test. With count 3: 2.7 gives
    // 2, 3.0 gives -1, -0.5 gives -1, and NaN gives -1 because both comparisons are false.
    const double value = duk_to_number(duk, at);
    return value >= 0 && value < count ? int(value) : -1;
}

// The rider of a slot argument, or null.
Rider* rider_arg(duk_context* duk, int at) {
    const int slot = index_arg(duk, at, kRiderSlots);
    // Null either for an index outside the slots or for a slot that holds no rider.
    return slot < 0 ? nullptr : race_of(duk).slots[size_t(slot)].rider;
}

// `count` numbers from the arguments starting at `at`; false when one is not finite or too far.
bool numbers_arg(duk_context* duk, int at, int count, double* out, double limit = kFarthest) {
    // Every value is converted and written even after a failure, and ok stays false once any value
    // fails.
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        out[i] = duk_to_number(duk, at + i);
        ok = ok && std::isfinite(out[i]) && std::fabs(out[i]) <= limit;
    }
    return ok;
}

// `count` numbers from the array argument at `at` (an object is required); false when one is
// missing, not finite or too far.
bool array_arg(duk_context* duk, int at, int count, float* out, double limit = kFarthest) {
    // duk_require_object throws when the argument is not an object, so nothing below runs for a
    // non-array.
    duk_require_object(duk, at);
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        // Reading a property can run a script getter. Any value after the first failure is stored
        // as 0.
        duk_get_prop_index(duk, at, duk_uarridx_t(i));
        const double value = duk_to_number(duk, -1);
        duk_pop(duk);
        ok = ok && std::isfinite(value) && std::fabs(value) <= limit;
        out[i] = ok ? float(value) : 0.0f;
    }
    return ok;
}

// Overwrites indices 0..count-1 of the object at `at`. The callers have already required that
// argument to be an object.
void put_array(duk_context* duk, int at, const double* values, int count) {
    for (int i = 0; i < count; ++i) {
        duk_push_number(duk, values[i]);
        duk_put_prop_index(duk, at, duk_uarridx_t(i));
    }
}

// Returning 1 tells the interpreter to use the top of the stack as the native's result.
duk_ret_t push_number(duk_context* duk, double value) {
    duk_push_number(duk, value);
    return 1;
}

duk_ret_t push_boolean(duk_context* duk, bool value) {
    duk_push_boolean(duk, value);
    return 1;
}

// A name the script gives for a file: a plain "@" name inside the data roots, else null.
const char* data_name_arg(duk_context* duk, int at) {
    // duk_to_string replaces the value at `at` with its string, and the pointer refers to that
    // stack value.
    const char* name = duk_to_string(duk, at);
    return is_plain_data_name(name) ? name : nullptr;
}

const RunningOrder& running_order(const RaceState& race) {
    // Once results are final, scripts read the final order instead of the live one.
    return race.results_final ? race.final_order : race.running_order;
}

// The script's statue `index` when a script may move it (it exists and has no collision shape).
Statue* movable_statue(duk_context* duk, int at) {
    // Script statue indices count from first_track_statue, so statues before it cannot be reached.
    // With 10 statues and first_track_statue 4, script indices 0..5 map to statues 4..9. A statue
    // with a collision shape is refused.
    RaceState& race = race_of(duk);
    if (!race.track) return nullptr;
    StatueTable& table = race.track->statues;
    const int index = index_arg(duk, at, int(table.statues.size()) - table.first_track_statue);
    if (index < 0) return nullptr;
    Statue& statue = table.statues[size_t(table.first_track_statue + index)];
    return statue.shape ? nullptr : &statue;
}

// Uses the same offset scheme as statues, from first_track_billboard, but any billboard in that
// range may be moved.
Billboard* script_billboard(duk_context* duk, int at) {
    RaceState& race = race_of(duk);
    if (!race.track) return nullptr;
    BillboardTable& table = race.track->billboards;
    const int index = index_arg(duk, at, int(table.billboards.size()) - table.first_track_billboard);
    return index < 0 ? nullptr : &table.billboards[size_t(table.first_track_billboard + index)];
}

// Terrain queries keep to the grid and a little around it.
bool ground_point(duk_context* duk, float& x, float& z) {
    // Clamps each coordinate to [-extent, 2 * extent]. With extent 1000, x = 5000 becomes 2000 and
    // x = -3000 becomes -1000. Fails with no track, an unloaded track, or a non-finite or too-far
    // argument.
    const RaceState& race = race_of(duk);
    double at[2];
    if (!race.track || !race.track->loaded || !numbers_arg(duk, 0, 2, at)) return false;
    const double extent = race.track->hf.extent;
    x = float(std::clamp(at[0], -extent, 2 * extent));
    z = float(std::clamp(at[1], -extent, 2 * extent));
    return true;
}

// --- Messages, textures, sounds and the camera -------------------------------------------------

duk_ret_t qx_message(duk_context* duk) {
    print_message(duk_to_string(duk, 0));
    return 0;
}

// Returns 0 when the name is not a plain data name or there is no texture service. Otherwise it
// returns whatever id the service returns.
duk_ret_t qx_read_texture(duk_context* duk) {
    const char* name = data_name_arg(duk, 0);
    const ScriptServices& services = race_of(duk).services.script;
    TextureId texture = 0;
    if (name && services.read_texture) texture = services.read_texture(name);
    return push_number(duk, texture);
}

// A texture id argument: an unsigned 32-bit number, else 0.
TextureId texture_arg(duk_context* duk, int at) {
    // Values from 1 to 2^32 - 1 are truncated to an id. 0, negatives, NaN and larger values all
    // give 0, which every texture native treats as no texture.
    const double value = duk_to_number(duk, at);
    return value >= 1 && value <= 4294967295.0 ? TextureId(value) : 0;
}

duk_ret_t qx_begin_custom_frame(duk_context* duk) {
    const TextureId texture = texture_arg(duk, 0);
    const ScriptServices& services = race_of(duk).services.script;
    // Returns 1 only when the texture id is valid, the service exists and it reports success.
    return push_number(duk, texture && services.begin_custom_frame &&
                                    services.begin_custom_frame(texture) ? 1 : 0);
}

duk_ret_t qx_end_custom_frame(duk_context* duk) {
    const TextureId texture = texture_arg(duk, 0);
    const ScriptServices& services = race_of(duk).services.script;
    return push_number(duk, texture && services.end_custom_frame &&
                                    services.end_custom_frame(texture) ? 1 : 0);
}

duk_ret_t qx_paste_custom_frame(duk_context* duk) {
    const TextureId texture = texture_arg(duk, 0);
    // The frame is an index 0..65535, and the six rectangle numbers must be finite and within ±64
    // before they become floats.
    const int frame = index_arg(duk, 1, 65536);
    double fractions[6];
    const bool ok = numbers_arg(duk, 2, 6, fractions, 64.0);
    const ScriptServices& services = race_of(duk).services.script;
    if (!texture || frame < 0 || !ok || !services.paste_custom_frame) return push_number(duk, 0);
    float rect[6];
    for (int i = 0; i < 6; ++i) rect[i] = float(fractions[i]);
    return push_number(duk, services.paste_custom_frame(texture, frame, rect) ? 1 : 0);
}

// Sounds get ids 1.. in the order the script adds them, whether or not they load, so the
// script runs the same with sound or without.
duk_ret_t qx_add_sound(duk_context* duk) {
    const char* name = data_name_arg(duk, 0);
    RaceState& race = race_of(duk);
    TrackScript& script = race.script;
    // When the name is refused or the table is full, no id is used up and the script gets 0.
    if (!name || script.sound_count >= kMaxTrackScriptSounds) return push_number(duk, 0);
    const ScriptServices& services = race.services.script;
    // A failed load or a missing service stores handle 0 but still takes the next id.
    script.sounds[script.sound_count] = services.load_sound ? services.load_sound(name) : 0;
    // The pre-increment makes the id one more than the table index: the first sound goes to
    // sounds[0] and is id 1.
    return push_number(duk, ++script.sound_count);
}

void sound_op(duk_context* duk, ScriptSoundOp op, int values) {
    RaceState& race = race_of(duk);
    // Valid ids are 1..sound_count. The range passed allows 0, which the id < 1 test refuses; with
    // 3 sounds, ids 1, 2 and 3 pass.
    const int id = index_arg(duk, 0, race.script.sound_count + 1);
    double numbers[3] = {};
    // Only `values` numbers are read, and any unused entries stay 0 in what the service receives.
    if (id < 1 || !numbers_arg(duk, 1, values, numbers)) return;
    const int handle = race.script.sounds[id - 1];
    // A sound that failed to load, or has no service, is quietly ignored, so the script's ids keep
    // working either way.
    if (!handle || !race.services.script.sound_op) return;
    const float given[3] = {float(numbers[0]), float(numbers[1]), float(numbers[2])};
    race.services.script.sound_op(handle, op, given);
}

// The comma operator runs the operation and then returns 0, so the script receives undefined.
duk_ret_t qx_start_sound(duk_context* duk) { return sound_op(duk, ScriptSoundOp::Start, 0), 0; }
duk_ret_t qx_stop_sound(duk_context* duk) { return sound_op(duk, ScriptSoundOp::Stop, 0), 0; }
duk_ret_t qx_set_sound_loop(duk_context* duk) { return sound_op(duk, ScriptSoundOp::Loop, 1), 0; }
duk_ret_t qx_set_sound_freq(duk_context* duk) {
    return sound_op(duk, ScriptSoundOp::Frequency, 1), 0;
}
duk_ret_t qx_set_sound_vol(duk_context* duk) { return sound_op(duk, ScriptSoundOp::Volume, 1), 0; }
duk_ret_t qx_set_sound_pos(duk_context* duk) {
    return sound_op(duk, ScriptSoundOp::Position, 3), 0;
}
duk_ret_t qx_set_sound_vel(duk_context* duk) {
    return sound_op(duk, ScriptSoundOp::Velocity, 3), 0;
}

duk_ret_t qx_get_camera_location(duk_context* duk) {
    // Both output arrays are required before the camera is read, so a bad argument throws before
    // any writes happen.
    duk_require_object(duk, 0);
    duk_require_object(duk, 1);
    float position[3] = {0, 0, 0};
    // Without a camera service, the script gets the origin and the identity matrix.
    float matrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const ScriptServices& services = race_of(duk).services.script;
    if (services.camera) services.camera(position, matrix);
    double where[3], rotation[9];
    for (int i = 0; i < 3; ++i) where[i] = position[i];
    // Writes the matrix transposed, row after row: rotation[3 * r + c] = matrix[c][r], so
    // rotation[1] is matrix[1][0].
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation[3 * r + c] = matrix[c][r];
    put_array(duk, 0, where, 3);
    put_array(duk, 1, rotation, 9);
    // Always reports 1, whether or not a camera service exists.
    return push_number(duk, 1);
}

// --- The race ---------------------------------------------------------------------------------

duk_ret_t qx_get_max_slots(duk_context* duk) { return push_number(duk, kRiderSlots); }

duk_ret_t qx_get_running_count(duk_context* duk) {
    return push_number(duk, running_order(race_of(duk)).count);
}

// The running-order entry of the index argument, or null.
const RunningEntry* entry_arg(duk_context* duk) {
    // The index is bounded by kRiderSlots rather than by the running count, so entries past count
    // are returned as stored.
    const int i = index_arg(duk, 0, kRiderSlots);
    return i < 0 ? nullptr : &running_order(race_of(duk)).entries[size_t(i)];
}

duk_ret_t qx_get_running_order_slot(duk_context* duk) {
    const RunningEntry* entry = entry_arg(duk);
    return push_number(duk, entry ? entry->slot : 0);
}

duk_ret_t qx_get_running_order_position(duk_context* duk) {
    const RunningEntry* entry = entry_arg(duk);
    return push_number(duk, entry ? entry->position : 0);
}

duk_ret_t qx_get_running_order_time(duk_context* duk) {
    const RunningEntry* entry = entry_arg(duk);
    // The time is in tics; the prelude's get_running_order multiplies it by seconds_per_tic.
    return push_number(duk, entry ? entry->time : 0);
}

duk_ret_t qx_get_rider_down(duk_context* duk) {
    const Rider* rider = rider_arg(duk, 0);
    // A rider counts as down while down_tics is positive.
    return push_number(duk, rider && rider->down_tics > 0 ? 1 : 0);
}

duk_ret_t qx_get_seconds_per_tic(duk_context* duk) { return push_number(duk, kTicSeconds); }

duk_ret_t qx_get_first_lap_length(duk_context* duk) {
    return push_number(duk, race_of(duk).first_lap_gates);
}

duk_ret_t qx_get_normal_lap_length(duk_context* duk) {
    return push_number(duk, race_of(duk).gates_per_lap);
}

duk_ret_t qx_get_timing_position(duk_context* duk) {
    const Rider* rider = rider_arg(duk, 0);
    return push_number(duk, rider ? rider->gates_passed : -1);
}

duk_ret_t qx_get_timing(duk_context* duk) {
    const Rider* rider = rider_arg(duk, 0);
    if (!rider) return push_number(duk, -1);
    // A gate index outside gate_crossings, or a crossing tic below 0, returns -1. A crossing at
    // tic 240 returns 240 * kTicSeconds seconds.
    const int gate = index_arg(duk, 1, int(rider->gate_crossings.size()));
    const int32_t tic = gate < 0 ? -1 : rider->gate_crossings[size_t(gate)];
    return push_number(duk, tic < 0 ? -1 : tic * kTicSeconds);
}

duk_ret_t qx_get_rider_number(duk_context* duk) {
    const Rider* rider = rider_arg(duk, 0);
    // A missing number string comes back as an empty string, the same as a missing rider.
    duk_push_string(duk, rider && rider->gear_names.number ? rider->gear_names.number : "");
    return 1;
}

duk_ret_t qx_get_rider_name(duk_context* duk) {
    const int slot = index_arg(duk, 0, kRiderSlots);
    // The name is read from the slot itself, so it is given even when the slot holds no rider.
    duk_push_string(duk, slot < 0 ? "" : race_of(duk).slots[size_t(slot)].name.c_str());
    return 1;
}

duk_ret_t qx_get_bike_model(duk_context* duk) {
    const Rider* rider = rider_arg(duk, 0);
    duk_push_string(duk, rider ? bike_name(rider->bike) : "");
    return 1;
}

duk_ret_t qx_get_elevation(duk_context* duk) {
    float x, z;
    if (!ground_point(duk, x, z)) return push_number(duk, 0);
    // ground_point has already checked that a track is loaded and clamped the point.
    return push_number(duk, elevation_at(race_of(duk).track->hf, x, z));
}

duk_ret_t qx_get_tile_number(duk_context* duk) {
    float x, z;
    if (!ground_point(duk, x, z)) return push_number(duk, 0);
    return push_number(duk, tile_index_at(race_of(duk).track->hf, x, z));
}

duk_ret_t body_vector(duk_context* duk, bool velocity) {
    // The output array is required first. It receives zeros when there is no rider or no rider
    // body, and the returned boolean says which case happened.
    duk_require_object(duk, 1);
    const Rider* rider = rider_arg(duk, 0);
    double v[3] = {0, 0, 0};
    if (rider && rider->bodies[BodyRider]) {
        // Reads the rider body's world position or linear velocity through ODE.
        const dReal* got = velocity ? dBodyGetLinearVel(rider->bodies[BodyRider])
                                    : dBodyGetPosition(rider->bodies[BodyRider]);
        for (int i = 0; i < 3; ++i) v[i] = got[i];
    }
    put_array(duk, 1, v, 3);
    return push_boolean(duk, rider && rider->bodies[BodyRider]);
}

duk_ret_t qx_get_position_(duk_context* duk) { return body_vector(duk, false); }
duk_ret_t qx_get_velocity_(duk_context* duk) { return body_vector(duk, true); }

duk_ret_t qx_get_finish_laps(duk_context* duk) {
    const RaceState& race = race_of(duk);
    // Uses laps_to_run once it is decided; until then it falls back to extra_laps.
    return push_number(duk, race.laps_to_run != kUndecidedLap ? race.laps_to_run : race.extra_laps);
}

duk_ret_t qx_get_finish_time(duk_context* duk) {
    return push_number(duk, race_of(duk).race_length_tics * kTicSeconds);
}

duk_ret_t qx_get_gate_drop_time(duk_context* duk) {
    const RaceState& race = race_of(duk);
    // Returns -1 until the race tic reaches start_tic, so a script cannot learn the drawn
    // gate-drop time ahead of time.
    return push_number(duk, race.tic >= race.start_tic ? race.start_tic * kTicSeconds : -1);
}

// --- Wheel contacts ---------------------------------------------------------------------------

enum class ContactValue { Position, Slip, Velocity };

const WheelContact* touching_wheel(duk_context* duk, RiderWheel wheel) {
    const Rider* rider = rider_arg(duk, 0);
    // A wheel counts as touching only with a positive contact depth.
    return rider && rider->wheels[wheel].depth > 0 ? &rider->wheels[wheel] : nullptr;
}

// The contact point's velocity without the wheel's spin: how fast the tyre slides over the
// ground there.
Vec3 contact_slip(const WheelContact& contact) {
    // With no contact body, the slip is a zero vector.
    if (!contact.body) return Vec3{};
    const dReal* v = dBodyGetLinearVel(contact.body);
    const dReal* w = dBodyGetAngularVel(contact.body);
    const dReal* p = dBodyGetPosition(contact.body);
    const dReal* r = dBodyGetRotation(contact.body);
    // The ODE rotation is row-major 3x4, so r[0], r[4] and r[8] form the body's first column: its
    // local x axis in world space, taken as the axle.
    const Vec3 axle{r[0], r[4], r[8]};
    const Vec3 spin{w[0], w[1], w[2]};
    // Projects the spin onto the axle; subtracting that part leaves only the turning that is not
    // rolling.
    const double along = axle.x * spin.x + axle.y * spin.y + axle.z * spin.z;
    const Vec3 turn{spin.x - axle.x * along, spin.y - axle.y * along, spin.z - axle.z * along};
    const Vec3 arm{contact.point.x - p[0], contact.point.y - p[1], contact.point.z - p[2]};
    // The result is v + turn × arm. A wheel spinning only about its axle has turn = 0, so its slip
    // equals the body's linear velocity.
    return Vec3{v[0] + turn.y * arm.z - turn.z * arm.y, v[1] + turn.z * arm.x - turn.x * arm.z,
                v[2] + turn.x * arm.y - turn.y * arm.x};
}

duk_ret_t contact_depth(duk_context* duk, RiderWheel wheel) {
    const Rider* rider = rider_arg(duk, 0);
    // A negative depth, meaning no contact, is reported as 0.
    return push_number(duk, rider ? std::max(0.0, rider->wheels[wheel].depth) : 0);
}

duk_ret_t contact_vector(duk_context* duk, RiderWheel wheel, ContactValue value) {
    duk_require_object(duk, 1);
    const WheelContact* contact = touching_wheel(duk, wheel);
    if (!contact) return push_boolean(duk, false);
    const Vec3 v = value == ContactValue::Position ? contact->point
                   : value == ContactValue::Slip   ? contact_slip(*contact)
                                                   : contact->velocity;
    const double out[3] = {v.x, v.y, v.z};
    put_array(duk, 1, out, 3);
    return push_boolean(duk, true);
}

// Fixing the wheel and value as template arguments gives each table entry its own plain native
// function.
template <RiderWheel wheel>
duk_ret_t qx_contact_depth(duk_context* duk) {
    return contact_depth(duk, wheel);
}
template <RiderWheel wheel, ContactValue value>
duk_ret_t qx_contact_vector(duk_context* duk) {
    return contact_vector(duk, wheel, value);
}

// --- Statues and billboards -------------------------------------------------------------------

duk_ret_t qx_pose_statue(duk_context* duk) {
    Statue* statue = movable_statue(duk, 0);
    const int count = index_arg(duk, 1, kMaxStatuePoseParts + 1);
    // The count is 1..kMaxStatuePoseParts. A statue that already has a pose must be given the same
    // number of parts again.
    if (!statue || count < 1 || (!statue->pose.empty() && int(statue->pose.size()) != count))
        return push_boolean(duk, false);
    StatuePosePart parts[kMaxStatuePoseParts];
    float centres[3 * kMaxStatuePoseParts], translations[3 * kMaxStatuePoseParts];
    float rotations[9 * kMaxStatuePoseParts];
    // Centres and translations are limited to kFarthest, and rotation entries to kLargestSize.
    // Each rotation takes 9 numbers per part.
    if (!array_arg(duk, 2, 3 * count, centres) || !array_arg(duk, 3, 3 * count, translations) ||
        !array_arg(duk, 4, 9 * count, rotations, kLargestSize))
        return push_boolean(duk, false);
    for (int i = 0; i < count; ++i) {
        memcpy(parts[i].centre, centres + 3 * i, sizeof parts[i].centre);
        memcpy(parts[i].translation, translations + 3 * i, sizeof parts[i].translation);
        memcpy(parts[i].rotation, rotations + 9 * i, sizeof parts[i].rotation);
    }
    // The getters read above may have run script code: look the statue up again.
    statue = movable_statue(duk, 0);
    if (!statue) return push_boolean(duk, false);
    // Replaces the whole pose with the parts just copied.
    statue->pose.assign(parts, parts + count);
    return push_boolean(duk, true);
}

// Flags every change kind on the height field whenever a script moves a statue.
void mark_statue_moved(RaceState& race) { race.track->hf.changed_flags = kChangedAll; }

duk_ret_t qx_move_statue(duk_context* duk) {
    double at[3], heading;
    // All arguments are converted before the statue is looked up, so a getter cannot invalidate
    // the pointer afterwards.
    const bool ok = numbers_arg(duk, 1, 3, at) && numbers_arg(duk, 4, 1, &heading, kLargestHeading);
    Statue* statue = movable_statue(duk, 0);
    if (!statue || !ok) return push_boolean(duk, false);
    RaceState& race = race_of(duk);
    statue->x = float(at[0]);
    statue->y_offset = float(at[1]);
    statue->z = float(at[2]);
    statue->angle = float(heading);
    // Headings at or above kFacingViewerAngle get a turn distance of 2^angle, so 10 gives 1024;
    // smaller headings get 0.
    statue->turn_distance =
        statue->angle >= kFacingViewerAngle ? std::pow(2.0f, statue->angle) : 0.0f;
    // Only this relative move sets y_offset and calls replace_statue. move_statue_absolute sets y
    // directly.
    replace_statue(*statue, race.track->hf);
    mark_statue_moved(race);
    return push_boolean(duk, true);
}

duk_ret_t qx_move_statue_absolute(duk_context* duk) {
    double at[3];
    float rotation[9];
    const bool ok = numbers_arg(duk, 1, 3, at) && array_arg(duk, 4, 9, rotation, kLargestSize);
    Statue* statue = movable_statue(duk, 0);
    if (!statue || !ok) return push_boolean(duk, false);
    RaceState& race = race_of(duk);
    statue->x = float(at[0]);
    statue->y = float(at[1]);
    statue->z = float(at[2]);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) statue->rotation[r][c] = rotation[3 * c + r];
    mark_statue_moved(race);
    return push_boolean(duk, true);
}

duk_ret_t move_billboard(duk_context* duk, bool on_ground) {
    double at[3];
    const bool ok = numbers_arg(duk, 1, 3, at);
    Billboard* billboard = script_billboard(duk, 0);
    if (!billboard || !ok) return push_number(duk, 0);
    billboard->x = float(at[0]);
    billboard->z = float(at[2]);
    billboard->y = float(at[1]);
    // x and z are set first because the ground height is read at the new spot. Here y is a height
    // above the terrain.
    if (on_ground) billboard->y += elevation_at(race_of(duk).track->hf, billboard->x, billboard->z);
    return push_number(duk, 1);
}

duk_ret_t qx_move_billboard(duk_context* duk) { return move_billboard(duk, true); }
duk_ret_t qx_move_billboard_absolute(duk_context* duk) { return move_billboard(duk, false); }

duk_ret_t qx_size_billboard(duk_context* duk) {
    double size;
    // Sizes must be between 0 and kLargestSize.
    const bool ok = numbers_arg(duk, 1, 1, &size, kLargestSize) && size >= 0;
    Billboard* billboard = script_billboard(duk, 0);
    if (!billboard || !ok) return push_number(duk, 0);
    billboard->height = float(size);
    return push_number(duk, 1);
}

duk_ret_t qx_color_billboard(duk_context* duk) {
    double colour[4];
    const bool ok = numbers_arg(duk, 1, 4, colour);
    Billboard* billboard = script_billboard(duk, 0);
    if (!billboard || !ok) return push_number(duk, 0);
    for (int i = 0; i < 4; ++i)
        billboard->colour[i] = uint8_t(std::lround(std::clamp(colour[i], 0.0, 1.0) * 255));
    return push_number(duk, 1);
}

// Each entry pairs a qx property name with its native and the count of arguments it reads. The
// prelude relies on these names, including get_position_ and get_velocity_, which it wraps.
const ScriptNative kNatives[] = {
    {"message", qx_message, 1},
    {"read_texture", qx_read_texture, 1},
    {"begin_custom_frame", qx_begin_custom_frame, 1},
    {"end_custom_frame", qx_end_custom_frame, 1},
    {"paste_custom_frame", qx_paste_custom_frame, 8},
    {"get_max_slots", qx_get_max_slots, 0},
    {"get_running_count", qx_get_running_count, 0},
    {"get_running_order_slot", qx_get_running_order_slot, 1},
    {"get_running_order_position", qx_get_running_order_position, 1},
    {"get_running_order_time", qx_get_running_order_time, 1},
    {"get_rider_down", qx_get_rider_down, 1},
    {"get_seconds_per_tic", qx_get_seconds_per_tic, 0},
    {"get_first_lap_length", qx_get_first_lap_length, 0},
    {"get_normal_lap_length", qx_get_normal_lap_length, 0},
    {"get_timing_position", qx_get_timing_position, 1},
    {"get_timing", qx_get_timing, 2},
    {"get_rider_number", qx_get_rider_number, 1},
    {"get_rider_name", qx_get_rider_name, 1},
    {"get_bike_model", qx_get_bike_model, 1},
    {"get_elevation", qx_get_elevation, 2},
    {"get_tile_number", qx_get_tile_number, 2},
    {"get_position_", qx_get_position_, 2},
    {"get_velocity_", qx_get_velocity_, 2},
    {"get_finish_laps", qx_get_finish_laps, 0},
    {"get_finish_time", qx_get_finish_time, 0},
    {"get_gate_drop_time", qx_get_gate_drop_time, 0},
    {"pose_statue", qx_pose_statue, 5},
    {"move_statue", qx_move_statue, 5},
    {"move_statue_absolute", qx_move_statue_absolute, 5},
    {"move_billboard", qx_move_billboard, 4},
    {"move_billboard_absolute", qx_move_billboard_absolute, 4},
    {"size_billboard", qx_size_billboard, 2},
    {"color_billboard", qx_color_billboard, 5},
    {"add_sound", qx_add_sound, 1},
    {"start_sound", qx_start_sound, 1},
    {"stop_sound", qx_stop_sound, 1},
    {"set_sound_loop", qx_set_sound_loop, 2},
    {"set_sound_freq", qx_set_sound_freq, 2},
    {"set_sound_vol", qx_set_sound_vol, 2},
    {"set_sound_pos", qx_set_sound_pos, 4},
    {"set_sound_vel", qx_set_sound_vel, 4},
    {"get_camera_location", qx_get_camera_location, 2},
    {"get_front_contact_depth", qx_contact_depth<FrontWheel>, 1},
    {"get_rear_contact_depth", qx_contact_depth<RearWheel>, 1},
    {"get_front_contact_position", qx_contact_vector<FrontWheel, ContactValue::Position>, 2},
    {"get_front_contact_slip", qx_contact_vector<FrontWheel, ContactValue::Slip>, 2},
    {"get_front_contact_velocity", qx_contact_vector<FrontWheel, ContactValue::Velocity>, 2},
    {"get_rear_contact_position", qx_contact_vector<RearWheel, ContactValue::Position>, 2},
    {"get_rear_contact_slip", qx_contact_vector<RearWheel, ContactValue::Slip>, 2},
    {"get_rear_contact_velocity", qx_contact_vector<RearWheel, ContactValue::Velocity>, 2},
};

// Evaluated into every context before the track's script.
const char kPrelude[] = R"js(
qx.max_slots = qx.get_max_slots();
qx.seconds_per_tic = qx.get_seconds_per_tic();
qx.tics_per_second = 1 / qx.seconds_per_tic;
qx.first_lap_length = qx.get_first_lap_length();
qx.normal_lap_length = qx.get_normal_lap_length();
qx.get_running_order = function () {
    var order = [], count = qx.get_running_count();
    for (var i = 0; i < count; ++i)
        order.push({slot: qx.get_running_order_slot(i),
                    position: qx.get_running_order_position(i),
                    time: qx.get_running_order_time(i) * qx.seconds_per_tic});
    return order;
};
qx.frame_handler = function (seconds) {};
qx.tic_handler = function (seconds) {};
qx.frame_handler_ = function (tics) {
    qx.seconds = tics * qx.seconds_per_tic;
    if (typeof qx.frame_handler == 'function') qx.frame_handler(qx.seconds);
};
qx.tic_handler_ = function (tics) {
    qx.seconds = tics * qx.seconds_per_tic;
    if (typeof qx.tic_handler == 'function') qx.tic_handler(qx.seconds);
};
qx.lap_to_index = function (lap) {
    return lap == 0 ? 0 : qx.first_lap_length + qx.normal_lap_length * (lap - 1) - 1;
};
qx.index_to_lap = function (index) {
    if (qx.normal_lap_length == 0 || index < qx.first_lap_length) return 0;
    return 1 + Math.floor((index - qx.first_lap_length) / qx.normal_lap_length);
};
qx.get_position = function (slot) {
    var v = [0, 0, 0];
    return qx.get_position_(slot, v) ? v : null;
};
qx.get_velocity = function (slot) {
    var v = [0, 0, 0];
    return qx.get_velocity_(slot, v) ? v : null;
};
)js";

void show_error(TrackScript& script, const char* error, const char* where) {
    // Repeating the same error every tic prints it once. A different message replaces the stored
    // one, truncated to the buffer size.
    if (strcmp(script.last_shown_error, error) == 0) return;
    snprintf(script.last_shown_error, sizeof script.last_shown_error, "%s", error);
    print_messagef("javascript error: %.900s%s", error, where);
}

// Calls one of the prelude's handlers with the script tic count.
void call_handler(RaceState& race, const char* path, bool& off) {
    ScriptContext* context = race.script.context.get();
    if (!context || off) return;
    char tics[16];
    // Scripts follow the delayed view, not the simulation: at tic 100 with a view delay of 30, the
    // handler gets "70". The value never goes below 0.
    snprintf(tics, sizeof tics, "%d", std::max(0, race.tic - race.view_delay));
    const char* arguments[] = {tics};
    call_script(*context, path, arguments, 1, kScriptCallBudgetMs);
    if (!context->last_error[0]) return;
    // Only a timeout switches the handler off. Any other error leaves it running and is printed
    // again only when the message changes.
    off = context->timed_out;
    show_error(race.script, context->last_error,
               off ? " (the track script took too long and is stopped for this race)" : "");
}

}  // namespace

bool load_track_script(RaceState& race, const char* path) {
    // Any earlier context is dropped first, so a failed load leaves the race with no script.
    destroy_track_script(race);
    std::optional<std::string> text = file_to_string(path);
    if (!text) return false;
    ScriptSetup setup;
    setup.heap_limit = kScriptHeapLimit;
    // The gate-drop tic: the same in a demo and on every copy of an online race.
    setup.seed = uint32_t(race.start_tic);
    // The subject is what race_of returns inside every native.
    setup.subject = &race;
    ScriptContext* context = create_script_context(setup);
    if (!context) {
        log_printf("Can't make the interpreter heap for %s\n", path);
        return false;
    }
    race.script.context.reset(context);
    // The natives must be registered before the prelude runs, because the prelude calls them.
    script_add_natives(*context, "qx", kNatives, std::size(kNatives));
    // Errors are printed but loading goes on. If the track file fails, the prelude's empty
    // handlers remain, and the function still returns true.
    if (!script_eval(*context, kPrelude, sizeof kPrelude - 1, "prelude", kScriptLoadBudgetMs) &&
        context->last_error[0])
        print_messagef("javascript error: %.900s", context->last_error);
    if (!script_eval(*context, text->data(), text->size(), path, kScriptLoadBudgetMs) &&
        context->last_error[0])
        print_messagef("javascript error: %.900s", context->last_error);
    return true;
}

// Assigning a fresh TrackScript releases the context and clears the sounds, the last error and
// both off flags.
void destroy_track_script(RaceState& race) { race.script = TrackScript{}; }

void start_track_script(RaceState& race) {
    destroy_track_script(race);
    if (!race.track || race.track->dir.empty()) return;
    // For a track dir of "mx1", the path is "@mx1/frills.js".
    const std::string path = "@" + race.track->dir + "/frills.js";
    if (load_track_script(race, path.c_str())) log_printf("Started the track script %s\n", path.c_str());
}

void script_tic(RaceState& race) {
    // Called once per race tic; the tic handler has its own off flag, separate from the frame
    // handler's.
    call_handler(race, "qx.tic_handler_", race.script.tic_handler_off);
}

void script_frame(RaceState& race) {
    // Called per drawn frame. A timeout here stops only the frame handler.
    call_handler(race, "qx.frame_handler_", race.script.frame_handler_off);
}

/*
 * Keeps the player's bike setup as menu settings and moves it between "key=value" text, setup
 * files and a rider's physical parameters. `setup_table` lists every setting once as a key with
 * one typed pointer, and `set_setup_key`, `setup_text` and `read_setup` all walk it, so its order
 * is the written order and its keys are the only ones reading accepts. `read_setup` sends each
 * line through `set_setup_key` and counts lines it could not apply, and the file helpers wrap this
 * after checking the name under "@setups/". `apply_stability` fills fifteen assists from one
 * preset value, and `apply_setup` copies clamped, converted values onto a `Rider` only while its
 * frame is nearly still.
 */
#include "bike/bike_setup.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bike/bike_def.h"
#include "bike/drivetrain.h"
#include "bike/rider.h"
#include "bike/rider_assembly.h"
#include "bike/suspension.h"
#include "core/game_clock.h"
#include "core/math.h"
#include "core/messages.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "track/track_files.h"


namespace {

// Turns the setup's degree angles (roll limit, restricted lock) into the radians the rider holds.
constexpr double kRadiansPerDegree = 0.017453292519943295;
// Miles per hour to feet per second, 5280 / 3600: the 60 mph dab-speed default becomes 88 ft/s.
constexpr double kFeetPerSecondPerMph = 1.4666666666666666;
constexpr float kRefuseAboveSpeed = 0.125f;  // ft/s: the mechanic cannot work on a moving bike
constexpr double kRefusalMessageWindow = 10.0;  // s
// Line buffer including the newline and terminator; a line that fills it without a newline is
// treated as too long by `read_setup`.
constexpr int kSetupLineBytes = 1024;
// Texture names are cut to this many characters before they are looked up.
constexpr size_t kTextureNameChars = 1023;


// Exact, case-sensitive match on the first option with that name; on no match, or with no options,
// the index is left as it was and false is returned.
bool select_option(ChoiceSetting& choice, const char* name) {
    for (int i = 0; i < choice.count(); ++i)
        if (strcmp(choice.options[size_t(i)], name) == 0) {
            choice.index = i;
            return true;
        }
    return false;
}

// "%f" in single precision; infinities and NaN are not numbers a setting can hold.
bool parse_number(const char* text, float& out) {
    float v;
    // `sscanf` stops after the leading number, so "5abc" still reads as 5; text with no leading
    // number is refused.
    if (sscanf(text, "%f", &v) != 1 || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// In the two-option choices index 1 is "Yes" or "Antilock".
bool is_yes(const ChoiceSetting& choice) { return choice.index == 1; }

// Clicker 0..100 to the factor of the bike's high-speed damping: 0.25 at 0, 1 at 50, 4 at 100.
float high_speed_factor(const NumberSetting& s) { return float(std::exp2(s.value * 0.04 - 2)); }
// Clicker 0..100 to the low-speed offset as a fraction of the bike's base, -1..1.
float low_speed_offset(const NumberSetting& s) { return float(s.value * 0.02 - 1); }
// Clicker 0..100 to 0..1: 50 gives 0.5.
float weight(const NumberSetting& s) { return float(s.value * 0.01); }

// The stop-wheelies choice ("No", "Yes", "Front Only") as the two option bits.
uint8_t stop_wheelie_bits(const ChoiceSetting& choice) {
    // "No" sets no bit, "Yes" both, "Front Only" only the higher one (value 2).
    const uint8_t values[] = {0, 3, 2};
    // An index outside the three options falls back to "No".
    int i = choice.index >= 0 && choice.index < 3 ? choice.index : 0;
    return uint8_t(values[i] << kStopWheelieShift);
}

// The Stability preset's columns at 0, 20, 40, 60, 80 and 100.
struct StabilityRow {
    // A pointer to member, so one table serves any `BikeSetup`.
    NumberSetting BikeSetup::*setting;
    // Entry k is the value at Stability 20 × k.
    float at[6];
};
// Holds one row for each of the fifteen assists `apply_stability` sets; a new assist needs a row
// here to follow the preset.
const StabilityRow kStabilityRows[] = {
    {&BikeSetup::restricted_lock, {45, 15, 10, 5, 2.5f, 1}},
    {&BikeSetup::restricted_lock_speed, {50, 50, 50, 50, 50, 50}},
    {&BikeSetup::full_lock_speed, {10, 10, 10, 10, 10, 10}},
    {&BikeSetup::land_damping_factor, {1, 1.5f, 2, 2, 2, 2}},
    {&BikeSetup::land_damping_falloff, {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {&BikeSetup::slow_damping_factor, {1, 1, 1.5f, 2, 2, 2}},
    {&BikeSetup::slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {&BikeSetup::max_steering_force, {400, 400, 400, 400, 400, 400}},
    {&BikeSetup::direct_steering, {1, 1, 1, 1, 1, 0.125f}},
    {&BikeSetup::steering_strength, {75, 75, 75, 75, 75, 75}},
    {&BikeSetup::steering_damping, {45, 45, 45, 45, 50, 60}},
    {&BikeSetup::roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {&BikeSetup::roll_limit_angle, {90, 45, 45, 45, 45, 45}},
    {&BikeSetup::roll_damping, {40, 50, 60, 70, 75, 80}},
    {&BikeSetup::leveling, {20, 20, 20, 20, 20, 20}},
};

// What a texture choice writes: the chosen variant once the list exists, else the name asked for.
const char* texture_name(const TextureChoice& texture) {
    // Before the variant list is built its count is 0, so saving then keeps the name that was read
    // instead of writing an empty one.
    return texture.choice.count() > 0 ? texture.choice.name() : texture.wanted.c_str();
}

// "@setups/" + name, or empty when the name could lead anywhere else.
std::string setup_file_name(const std::string& name) {
    // The check runs on the prefixed path, so the name cannot step out of the setups folder; the
    // message quotes at most 64 characters of it.
    std::string path = "@setups/" + name;
    if (name.empty() || !is_plain_data_name(path.c_str())) {
        print_message(("Setup name '" + name.substr(0, 64) + "' is not a plain file name").c_str());
        return {};
    }
    return path;
}

}  // namespace

// If the default bike is missing from the list, the choice stays on the index it was built with.
BikeSetup::BikeSetup() {
    for (int i = 0; i < kBikeDefCount; ++i) bike.options.push_back(bike_name(i));
    select_option(bike, "yz250f(2017)");
}

// Built on every call; the pointers point into `s` and are valid only while it lives. The order
// here is the order `setup_text` writes.
std::vector<SetupEntry> setup_table(BikeSetup& s) {
    std::vector<SetupEntry> t;
    // Designated initializers leave the other three pointers null, which is how each caller tells
    // the kinds apart.
    auto choice = [&t](ChoiceSetting& c) { t.push_back({.key = c.key, .choice = &c}); };
    auto number = [&t](NumberSetting& n) { t.push_back({.key = n.key, .number = &n}); };
    auto text = [&t](TextSetting& x) { t.push_back({.key = x.key, .text = &x}); };
    auto texture = [&t](TextureChoice& x) { t.push_back({.key = x.choice.key, .texture = &x}); };

    choice(s.bike);
    text(s.name);
    text(s.number);
    texture(s.rider_texture);
    texture(s.head_texture);
    texture(s.bike_texture);
    texture(s.wheel_texture);
    for (NumberSetting* n : {&s.stability, &s.leveling, &s.roll_damping, &s.roll_limit_angle,
                             &s.roll_limit_factor, &s.steering_damping, &s.steering_strength,
                             &s.max_steering_force, &s.direct_steering, &s.slow_damping_speed,
                             &s.slow_damping_factor, &s.land_damping_falloff,
                             &s.land_damping_factor, &s.full_lock_speed,
                             &s.restricted_lock_speed, &s.restricted_lock})
        number(*n);
    for (ChoiceSetting* c : {&s.arcade, &s.front_brake, &s.rear_brake, &s.stop_wheelies,
                             &s.auto_shift, &s.auto_dab, &s.auto_align, &s.sticky_dab,
                             &s.reverse_steering, &s.lean_indicator})
        choice(*c);
    for (NumberSetting* n :
         {&s.auto_clutch_rpms, &s.brake_torque, &s.rear_brake_torque, &s.max_dab_speed,
          &s.front_sprocket, &s.rear_sprocket, &s.fork_compression, &s.fork_slow_compression,
          &s.fork_rebound, &s.fork_slow_rebound, &s.fork_spring_rate, &s.fork_preload,
          &s.fork_oil_level, &s.shock_compression, &s.shock_slow_compression, &s.shock_rebound,
          &s.shock_slow_rebound, &s.shock_spring_rate, &s.shock_preload, &s.rider_yspring,
          &s.rider_ydamping, &s.rider_zspring, &s.rider_zdamping, &s.rider_mass_distribution})
        number(*n);
    return t;
}

// Linear search over a freshly built table; the first entry with the key wins.
SetupKeyResult set_setup_key(BikeSetup& setup, const char* key, const char* value) {
    for (const SetupEntry& e : setup_table(setup)) {
        if (strcmp(e.key, key) != 0) continue;
        bool understood = true;
        if (e.choice == &setup.bike) {
            // The value goes through `current_bike_name` first, so old names can still select a
            // current bike.
            understood = select_option(setup.bike, current_bike_name(value));
        } else if (e.choice) {
            understood = select_option(*e.choice, value);
        } else if (e.text) {
            // Text is always applied, cut to the setting's capacity.
            e.text->text.assign(value, strnlen(value, size_t(e.text->max_length)));
        } else if (e.texture) {
            // Textures always count as applied even if no variant matches yet; `wanted` keeps the
            // name for the later `select_wanted_texture`.
            e.texture->wanted.assign(value, strnlen(value, kTextureNameChars));
            select_wanted_texture(*e.texture);
        } else {
            float v;
            understood = parse_number(value, v);
            // Clamped, not rounded to the step: "150" for Stability stores 100, and "7.3" stays
            // 7.3.
            if (understood) e.number->value = std::fmin(std::fmax(v, e.number->min), e.number->max);
        }
        return understood ? SetupKeyResult::Applied : SetupKeyResult::BadValue;
    }
    return SetupKeyResult::Unknown;
}

// Numbers are written with six decimals, so 7.5 becomes "7.500000" and reads back as the same
// float.
std::string setup_text(BikeSetup& setup) {
    std::string out;
    for (const SetupEntry& e : setup_table(setup)) {
        if (e.number)
            append_format(out, "%s=%f\n", e.key, e.number->value);
        else
            append_format(out, "%s=%s\n", e.key,
                          e.choice    ? e.choice->name()
                          : e.text    ? e.text->text.c_str()
                                      : texture_name(*e.texture));
    }
    return out;
}

bool write_setup(BikeSetup& setup, Stream* stream) {
    std::string text = setup_text(setup);
    // True only when every byte of the text was written.
    return write_bytes(stream, text.data(), text.size()) == text.size();
}

SetupReadResult read_setup(BikeSetup& setup, Stream* stream) {
    SetupReadResult result;
    char line[kSetupLineBytes];
    // `number` counts lines, not reads: the continuation reads of an overlong line happen inside
    // the body, so such a line counts once.
    for (int number = 1; read_line(stream, line, kSetupLineBytes); ++number) {
        size_t length = strlen(line);
        bool understood = true;
        // A full buffer not ending in a newline either continues or is the file's last line at
        // exactly 1023 characters; only if more is read is the line dropped.
        if (length == kSetupLineBytes - 1 && line[length - 1] != '\n') {
            // Longer than the buffer: the rest of the line is dropped, never read as a line.
            char rest[kSetupLineBytes];
            bool more = false;
            while (read_line(stream, rest, kSetupLineBytes)) {
                more = true;
                size_t n = strlen(rest);
                if (n > 0 && rest[n - 1] == '\n') break;
            }
            understood = !more;
        }
        // Stripping both CR and LF lets files with either line ending be read.
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
            line[--length] = '\0';
        // Blank lines are neither applied nor counted as ignored.
        if (understood && length == 0) continue;
        // The key is everything before the first '='; the value may itself contain '='.
        char* equals = understood ? strchr(line, '=') : nullptr;
        if (equals) {
            *equals = '\0';
            understood = set_setup_key(setup, line, equals + 1) == SetupKeyResult::Applied;
        } else {
            understood = false;
        }
        if (understood) {
            ++result.applied;
        } else if (result.ignored++ == 0) {
            result.first_ignored_line = number;
        }
    }
    return result;
}

bool read_setup_file(BikeSetup& setup, const std::string& name) {
    std::string path = setup_file_name(name);
    if (path.empty()) return false;
    UniqueStream stream(stream_open(path.c_str(), "rb"));
    if (!stream) return false;
    SetupReadResult read = read_setup(setup, stream.get());
    // `path.c_str() + 1` skips the leading '@'; `%.64s` keeps the message within its buffer.
    if (read.ignored > 0) {
        char message[160];
        snprintf(message, sizeof message,
                 "%.64s: %d line%s skipped (unknown key, bad value or too long), the first at "
                 "line %d",
                 path.c_str() + 1, read.ignored, read.ignored == 1 ? "" : "s",
                 read.first_ignored_line);
        print_message(message);
    }
    // True even when lines were skipped, as long as the file opened.
    return true;
}

bool write_setup_file(BikeSetup& setup, const std::string& name) {
    std::string path = setup_file_name(name);
    // An empty path means the name was refused; nothing is written then.
    return !path.empty() && save_data_file(path, setup_text(setup));
}

void select_wanted_texture(TextureChoice& texture) {
    // When the list lacks the wanted name, the current selection stays.
    select_option(texture.choice, texture.wanted.c_str());
}

void apply_stability(BikeSetup& setup) {
    // Stability 0..100 maps to 0..5 columns. At 50: b = 2.5, i = 2, t = 0.5, so roll damping = 60
    // + 0.5 × (70 − 60) = 65.
    float b = clamp(float(setup.stability.value) * 5 * 0.01f, 0, 5);
    int i = int(std::floor(b));
    // At Stability 100, b = 5; capping i at 4 with t = 1 gives the last column without reading
    // past `at[5]`.
    if (i > 4) i = 4;
    float t = b - float(i);
    for (const StabilityRow& row : kStabilityRows)
        (setup.*row.setting).value = row.at[i] + t * (row.at[i + 1] - row.at[i]);
}

bool apply_setup(BikeSetup& s, Rider& rider) {
    // The frame body's linear velocity, read through ODE.
    const dReal* v = dBodyGetLinearVel(rider.bodies[BodyFrame]);
    float vx = float(v[0]), vy = float(v[1]), vz = float(v[2]);
    if (std::sqrt(vx * vx + vy * vy + vz * vz) > kRefuseAboveSpeed) {
        double now = game_clock();
        // `last_refusal` starts at −20, so a first refusal is silent; since it is updated on every
        // refusal, repeated attempts keep printing the message.
        if (now - s.last_refusal < kRefusalMessageWindow)
            print_message("Settings not applied.  Mechanic can't keep up error.");
        s.last_refusal = now;
        return false;
    }

    RiderSetup& r = rider.setup;
    // Each value is clamped again here, so the rider gets bounded values whatever the setting
    // holds.
    r.leveling = clamp(float(s.leveling.value), 0, 100);
    r.roll_damping = clamp(float(s.roll_damping.value), 0, 100);
    r.roll_limit_angle = clamp(float(s.roll_limit_angle.value * kRadiansPerDegree), 0, kPi);
    r.roll_limit_factor = clamp(float(s.roll_limit_factor.value), 0, 64);
    r.steering_damping = clamp(float(s.steering_damping.value), 0, 100);
    r.steering_strength = clamp(float(s.steering_strength.value), 0, 100);
    r.max_steering_force = clamp(float(s.max_steering_force.value), 0, 1000);
    // The server flag wins over the player's choice.
    r.arcade = !s.arcade_disabled_by_server && is_yes(s.arcade);

    // Only the air-steering bit survives from the rider's current options; every other bit is
    // rebuilt from the choices below.
    uint8_t options = r.options & OptionAirSteering;  // the player's setup never changes it
    if (is_yes(s.front_brake)) options |= OptionFrontAntilock;
    if (is_yes(s.rear_brake)) options |= OptionRearAntilock;
    options |= stop_wheelie_bits(s.stop_wheelies);
    if (is_yes(s.auto_shift)) options |= OptionAutoShift;
    if (is_yes(s.auto_dab)) options |= OptionAutoDab;
    if (is_yes(s.auto_align)) options |= OptionAutoRealign;
    r.options = options;

    r.direct_steering = clamp(float(s.direct_steering.value), 0, 1);
    r.slow_damping_speed = clamp(float(s.slow_damping_speed.value), 0, 100);
    r.slow_damping_factor = clamp(float(s.slow_damping_factor.value), 1, 10);
    r.land_damping_falloff = clamp(float(s.land_damping_falloff.value), 0, 0.5f);
    r.land_damping_factor = clamp(float(s.land_damping_factor.value), 1, 3);
    r.full_lock_speed = clamp(float(s.full_lock_speed.value), 1, 100);
    r.restricted_lock_speed = clamp(float(s.restricted_lock_speed.value), 1, 100);
    r.restricted_lock_angle =
        clamp(float(s.restricted_lock.value * kRadiansPerDegree), 0, kPi / 4);
    r.auto_clutch_rpm = clamp(float(s.auto_clutch_rpms.value), 0, 5000);
    r.front_brake_torque = clamp(float(s.brake_torque.value), 0, 500);
    r.rear_brake_torque = clamp(float(s.rear_brake_torque.value), 0, 500);
    // The lower bound of 7 ft/s is just under the 5 mph setting minimum (7.33 ft/s).
    r.max_dab_speed = clamp(float(s.max_dab_speed.value * kFeetPerSecondPerMph), 7, 100);
    // The sprocket settings are tooth offsets of −2..2 from the bike's own.
    set_sprockets(rider, float(s.front_sprocket.value), float(s.rear_sprocket.value));

    // The fork takes seven values and the shock six; only the fork has an oil level.
    set_fork(rider,
             {high_speed_factor(s.fork_compression), low_speed_offset(s.fork_slow_compression),
              high_speed_factor(s.fork_rebound), low_speed_offset(s.fork_slow_rebound),
              weight(s.fork_spring_rate), weight(s.fork_preload), weight(s.fork_oil_level)});
    set_shock(rider,
              {high_speed_factor(s.shock_compression), low_speed_offset(s.shock_slow_compression),
               high_speed_factor(s.shock_rebound), low_speed_offset(s.shock_slow_rebound),
               weight(s.shock_spring_rate), weight(s.shock_preload)});

    r.rider_vertical_spring = clamp(weight(s.rider_yspring), 0, 1);
    r.rider_forward_spring = clamp(weight(s.rider_zspring), 0, 1);
    r.rider_vertical_damping = clamp(weight(s.rider_ydamping), 0, 1);
    r.rider_forward_damping = clamp(weight(s.rider_zdamping), 0, 1);

    // Re-massing the frame and rider bodies only when the share really changes.
    float d = clamp(float(s.rider_mass_distribution.value), 0.33f, 0.5f);
    // An exact float compare: an unchanged, already clamped share leaves the bodies alone.
    if (d != rider.mass_distribution) set_mass_distribution(rider, d);
    return true;
}

// Spring, preload and oil read-outs interpolate the bike's definition by v / 100, clamped to 0..1;
// sprockets add v as teeth.
std::string setup_readout(SetupReadout which, int bike, double v) {
    const BikeDef& d = bike_def(bike);
    float w = clamp(float(v * 0.01), 0, 1);
    auto between = [w](float first, float second) { return first + w * (second - first); };
    std::string out;
    switch (which) {
    case SetupReadout::ForkSpring:  // per fork leg
        append_format(out, "%.3f kg/mm",
                      between(d.fork_spring_soft, d.fork_spring_hard) * 0.0007440819724087572);
        break;
    case SetupReadout::ShockSpring:
        append_format(out, "%.2f kg/mm",
                      between(d.shock_spring_soft, d.shock_spring_hard) * 0.0014881639448175144);
        break;
    case SetupReadout::ForkPreload:
        // 304.8 mm per foot: a preload range of 0 to 0.0833 ft reads 0.00 to 25.39 mm.
        append_format(out, "%.2f mm", between(d.fork_preload_min, d.fork_preload_max) * 304.8);
        break;
    case SetupReadout::ForkOilLevel:
        // Arguments reversed: a higher oil level means a smaller air gap, so 0 reads the largest
        // gap and 100 the smallest.
        append_format(out, "%.2f mm", between(d.fork_air_gap_max, d.fork_air_gap_min) * 304.8);
        break;
    case SetupReadout::ShockPreload:
        append_format(out, "%.2f mm", between(d.shock_preload_min, d.shock_preload_max) * 304.8);
        break;
    case SetupReadout::FrontSprocket:
        // v is the offset itself: 50 teeth with −2 reads "48.00 teeth".
        append_format(out, "%.2f teeth", d.front_sprocket + v);
        break;
    case SetupReadout::RearSprocket:
        append_format(out, "%.2f teeth", d.rear_sprocket + v);
        break;
    }
    return out;
}

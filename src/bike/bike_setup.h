#pragma once
// The player's bike setup: the bike, the rider's identity and gear, and about fifty tuning values
// as menu settings. They are stored as "key=value" lines among the configuration and, alone, in
// setup files; `apply_setup` turns them into a rider's physical parameters (bike/rider_setup.h).
#include <string>
#include <vector>

#include "core/setting_values.h"

struct Rider;
struct Stream;

// A texture-variant choice. Its options are the variants found in the data (built after the
// setup is read), so the name the setup asks for is kept until they exist.
struct TextureChoice {
    ChoiceSetting choice;
    std::string wanted = "default";
};

struct BikeSetup {
    ChoiceSetting bike{"Bike", "bike", {}, 0};  // the 80 bike names, in table order
    TextSetting name{"Name", "name", 63, "Joe Motocross"};
    TextSetting number{"Number", "number", 3, "999"};
    TextureChoice rider_texture{{"Riding Gear", "rider_texture", {}, 0}};
    TextureChoice head_texture{{"Helmet", "head_texture", {}, 0}};
    TextureChoice bike_texture{{"Bike Graphics", "bike_texture", {}, 0}};
    TextureChoice wheel_texture{{"Wheel Graphics", "wheel_texture", {}, 0}};

    // Stability is never applied itself: changing it sets the fifteen assists below through
    // `apply_stability`.
    NumberSetting stability{"Stability", "stability", 100, 1, 0, 100};
    NumberSetting leveling{"Leveling", "leveling", 20, 1, 0, 100};
    NumberSetting roll_damping{"Roll Damping", "roll_damping", 60, 1, 0, 100};
    NumberSetting roll_limit_angle{"Roll Limit Angle", "roll_limit_angle", 45, 1, 0, 180};  // °
    NumberSetting roll_limit_factor{"Roll Limit Factor", "roll_limit_factor", 10, 1, 0, 64};
    NumberSetting steering_damping{"Steering Damping", "steering_damping", 45, 1, 0, 100};
    NumberSetting steering_strength{"Steering Strength", "steering_strength", 75, 1, 0, 100};
    NumberSetting max_steering_force{"Max Steering Force", "max_steering_force", 400, 5, 0, 1000};
    NumberSetting direct_steering{"Direct Steering", "direct_steering", 1, 0.125, 0, 1};
    NumberSetting slow_damping_speed{"Slow Damping Speed", "slow_damping_speed", 40, 1, 0, 100};
    NumberSetting slow_damping_factor{"Slow Damping Factor", "slow_damping_factor", 2, 0.25, 1, 10};
    NumberSetting land_damping_falloff{"Landing Damping Falloff", "land_damping_falloff", 0.25,
                                       0.0625, 0, 0.5};
    NumberSetting land_damping_factor{"Landing Damping Factor", "land_damping_factor", 2, 0.25,
                                      1, 3};
    NumberSetting full_lock_speed{"Full Lock Speed", "full_lock_speed", 10, 1, 1, 100};
    NumberSetting restricted_lock_speed{"Restricted Lock Speed", "restricted_lock_speed", 50, 1,
                                        1, 100};
    NumberSetting restricted_lock{"Restricted Lock Angle", "restricted_lock", 7.5, 0.125, 0,
                                  45};  // °

    ChoiceSetting arcade{"Arcade Physics", "arcade", {"No", "Yes"}, 1};
    ChoiceSetting front_brake{"Front Brake", "front_brake", {"Normal", "Antilock"}, 1};
    ChoiceSetting rear_brake{"Rear Brake", "rear_brake", {"Normal", "Antilock"}, 0};
    ChoiceSetting stop_wheelies{"Stop Wheelies", "stop_wheelies", {"No", "Yes", "Front Only"}, 1};
    ChoiceSetting auto_shift{"Automatic Shifting", "auto_shift", {"No", "Yes"}, 1};
    ChoiceSetting auto_dab{"Dab When Stopped", "auto_dab", {"No", "Yes"}, 1};
    ChoiceSetting auto_align{"Realign After Fall", "auto_align", {"No", "Yes"}, 1};
    // Read by the control input and the HUD, not by the rider.
    ChoiceSetting sticky_dab{"Sticky Sit/Dab", "sticky_dab", {"No", "Yes"}, 0};
    ChoiceSetting reverse_steering{"Reversed Steering", "reverse_steering", {"No", "Yes"}, 1};
    ChoiceSetting lean_indicator{"Lean Indicator", "lean_indicator", {"No", "Yes"}, 1};

    NumberSetting auto_clutch_rpms{"Auto Clutch RPMs", "auto_clutch_rpms", 5000, 100, 0, 5000};
    NumberSetting brake_torque{"Braking Torque (Front)", "brake_torque", 500, 10, 0, 500};
    NumberSetting rear_brake_torque{"Braking Torque (Rear)", "rear_brake_torque", 250, 10, 0, 500};
    NumberSetting max_dab_speed{"Max Dab Speed (MPH)", "max_dab_speed", 60, 1, 5, 60};  // mph
    NumberSetting front_sprocket{"Countershaft Sprocket", "front_sprocket_adjustment", 0, 1, -2,
                                 2};
    NumberSetting rear_sprocket{"Rear Sprocket", "rear_sprocket_adjustment", 0, 1, -2, 2};

    // Suspension clickers, 0..100: 50 is the bike's own damping and the middle spring.
    NumberSetting fork_compression{"Fork High Speed Compression Damping",
                                   "fork_compression_adjustment", 50, 1, 0, 100};
    NumberSetting fork_slow_compression{"Fork Low Speed Compression Damping",
                                        "fork_slow_compression_adjustment", 50, 1, 0, 100};
    NumberSetting fork_rebound{"Fork High Speed Rebound Damping", "fork_rebound_adjustment", 50,
                               1, 0, 100};
    NumberSetting fork_slow_rebound{"Fork Low Speed Rebound Damping",
                                    "fork_slow_rebound_adjustment", 50, 1, 0, 100};
    NumberSetting fork_spring_rate{"Fork Spring Rate", "fork_spring_rate_adjustment", 50, 1, 0,
                                   100};
    NumberSetting fork_preload{"Fork Preload", "fork_preload_adjustment", 50, 1, 0, 100};
    NumberSetting fork_oil_level{"Fork Oil Level", "fork_oil_level_adjustment", 50, 1, 0, 100};
    NumberSetting shock_compression{"Shock High Speed Compression Damping",
                                    "shock_compression_adjustment", 75, 1, 0, 100};
    NumberSetting shock_slow_compression{"Shock Low Speed Compression Damping",
                                         "shock_slow_compression_adjustment", 50, 1, 0, 100};
    NumberSetting shock_rebound{"Shock High Speed Rebound Damping", "shock_rebound_adjustment",
                                75, 1, 0, 100};
    NumberSetting shock_slow_rebound{"Shock Low Speed Rebound Damping",
                                     "shock_slow_rebound_adjustment", 50, 1, 0, 100};
    NumberSetting shock_spring_rate{"Shock Spring Rate", "shock_spring_rate_adjustment", 50, 1,
                                    0, 100};
    NumberSetting shock_preload{"Shock Preload", "shock_preload_adjustment", 50, 1, 0, 100};

    NumberSetting rider_yspring{"Rider Vertical Spring", "rider_yspring", 50, 1, 0, 100};
    NumberSetting rider_ydamping{"Rider Vertical Damping", "rider_ydamping", 50, 1, 0, 100};
    NumberSetting rider_zspring{"Rider Forward Spring", "rider_zspring", 50, 1, 0, 100};
    NumberSetting rider_zdamping{"Rider Forward Damping", "rider_zdamping", 50, 1, 0, 100};
    NumberSetting rider_mass_distribution{"Rider Mass Distribution", "rider_mass_distribution",
                                          0.33, 0.01, 0.33, 0.5};

    // While the server disables arcade physics the rider never gets it, whatever the choice.
    bool arcade_disabled_by_server = false;
    // Game clock of the last refused `apply_setup`; a second refusal within 10 s says why.
    double last_refusal = -20.0;

    BikeSetup();  // the bike choice lists every bike and starts on "yz250f(2017)"
};

// One key of the setup; exactly one pointer is set.
struct SetupEntry {
    const char* key;
    ChoiceSetting* choice = nullptr;
    NumberSetting* number = nullptr;
    TextSetting* text = nullptr;
    TextureChoice* texture = nullptr;
};

// Every key of `setup` in the order they are written.
std::vector<SetupEntry> setup_table(BikeSetup& setup);

enum class SetupKeyResult {
    Unknown,   // not a setup key: the caller may try its own keys
    Applied,
    BadValue,  // a setup key whose value was not understood; the setting is unchanged
};

// One "key=value" of the setup. Numbers are read as "%f" and clamped to their range (never
// rounded to the step); choices compare option names exactly; texts are cut to their capacity.
// The bike accepts the four old names without a model year.
SetupKeyResult set_setup_key(BikeSetup& setup, const char* key, const char* value);

// The setup's lines, "key=value\n" each in table order; numbers with "%f".
std::string setup_text(BikeSetup& setup);
bool write_setup(BikeSetup& setup, Stream* stream);

// Reads setup lines from `stream`: the known keys are applied; lines that are not understood
// (unknown keys, bad values, lines longer than 1023 characters) are skipped and counted.
struct SetupReadResult {
    int applied = 0;
    int ignored = 0;
    int first_ignored_line = 0;  // 1-based; 0 when nothing was ignored
};
SetupReadResult read_setup(BikeSetup& setup, Stream* stream);

// Setup files live in the home's "setups" folder under a plain name (no folders, no ".."), which
// may come from the console. Reading reports ignored lines once, as one message; writing goes
// through a temporary file and a rename, so a failed write keeps the old file. False when the
// name is refused or the file cannot be read or written.
bool read_setup_file(BikeSetup& setup, const std::string& name);
bool write_setup_file(BikeSetup& setup, const std::string& name);

// After a texture list is built: select the option the setup asked for, if the list has it.
void select_wanted_texture(TextureChoice& texture);

// The Stability preset: sets the fifteen assist settings from the Stability value by linear
// interpolation between the presets at 0, 20, 40, 60, 80 and 100.
void apply_stability(BikeSetup& setup);

// The player's setup onto `rider`, unless its frame moves faster than 0.125 ft/s: then nothing
// is applied and false returned, and a second refusal within 10 s of game time says why.
bool apply_setup(BikeSetup& setup, Rider& rider);

// Physical read-outs of the Suspension and Gearing page for bike `bike` and menu value `v`.
enum class SetupReadout { ForkSpring, ForkPreload, ForkOilLevel, ShockSpring, ShockPreload,
                          FrontSprocket, RearSprocket };
std::string setup_readout(SetupReadout which, int bike, double v);

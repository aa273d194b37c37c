#pragma once
// Surface types: what each tile of the tile map is made of. A TileInfo gives the ground texture,
// the grip as a function of slip speed, the rolling resistance as a function of speed, up to four
// kinds of roost the ground throws, and how easily it erodes into ruts.
#include <cstdint>
#include <string>
#include <vector>

#include "track/track_services.h"

inline constexpr int kMaxTileTypes = 256;
inline constexpr int kFrictionPoints = 8;
inline constexpr int kRollResistPoints = 8;
inline constexpr int kRoostSets = 4;
inline constexpr int kErodeLimits = 8;
inline constexpr int kTileNameChars = 47;

// A friction key of kUnusedFrictionKey ends the table; valid keys never exceed kMaxFrictionKey.
inline constexpr float kUnusedFrictionKey = 1048576.0f;
inline constexpr float kMaxFrictionKey = 1048575.0f;
// A roll-resistance key of 0 ends its table; given keys are at least kMinRollResistKey (2^-20).
inline constexpr float kMinRollResistKey = 9.536743e-7f;

// Physical ranges of the surface coefficients a file may give; beyond them the physics solver
// fails (a rolling resistance of 1e11 lbf aborts it). Ground grips with well under 10 times the
// load, and no surface holds a bike back with more than 1000 lbf.
inline constexpr float kMaxFrictionCoefficient = 10.0f;
inline constexpr float kMaxRollResist = 1000.0f;

inline constexpr const char kDefaultRoostTexture[] = "@roost.png";

enum class RoostKind : int32_t { Unused = 0, Roost = 1, Splash = 2 };

struct FrictionPoint {
    float coefficient = 1.0f;
    float key = kUnusedFrictionKey;  // slip speed
};

struct RollResistPoint {
    float a = 5.0f;
    float b = 15.0f;
    float key = 0.0f;  // speed
};

struct RoostParams {
    RoostKind kind = RoostKind::Unused;
    TextureId texture = 0;
    float count = 10;
    float dig = 1;
    float slip_threshold = 4;
    float slow_angle = 1.5707964f;   // pi/2
    float fast_angle = 0.19634955f;  // pi/16
    float slow_speed = 0;
    float fast_speed = 64;
    float size = 0.25f;
    float grow = 4;
    float drag = 0.5f;
    float vscale = 1;
    float randomize = 15;
    uint8_t colour[4] = {255, 255, 255, 255};
    int8_t fade[4] = {0, 0, 0, -2};  // change per tic
};

// How the ground gives under a wheel; the ruts read these by name.
struct ErosionParams {
    float depth = 1.0f;
    float lower = 50;
    float upper = 150;
    float displacement = 2;
    float radius = 4;
    float inner_depth = 0.125f;
    float inner_radius = 2;
    float min_slope = -0.5f;
    float max_slope = 0.5f;
    float off_speed = 10;
    float on_speed = 15;
    float slip_lower = 0;
    float slip_upper = 5;
    float slip_base_scale = 1.0f;
    float slip_scale = 1.5f;
    float downhill_scale = 0;
    // Up to 8 points (depth, outer scale, inner scale) with strictly increasing depths.
    float limit_depth[kErodeLimits] = {0, 1};
    float limit_outer_scale[kErodeLimits] = {1, 0};
    float limit_inner_scale[kErodeLimits] = {1, 0};
    float project_to_ground = 1.0f;
    float lateral_scale = 1.0f;
    float front_scale = 1.0f;
    int32_t limit_count = 2;
};

struct TileInfo {
    std::string name;       // up to 47 characters
    TextureId texture = 0;
    std::string base_name;  // the texture value from its last '/' on, or without a leading '@'
    int32_t transition_code = 0;
    int32_t slip_function = 0;  // 1 and 2 choose a slip speed; anything else behaves like 0
    FrictionPoint friction[kFrictionPoints] = {{1.0f, 1.0f}};
    RollResistPoint roll_resist[kRollResistPoints] = {{5.0f, 15.0f, 1.0f}};
    RoostParams roost[kRoostSets];
    ErosionParams erosion;
};

struct Stream;
struct LoadingProgress;

// Reads a "tileinfo" file: lines of a key and a value, each "addtile" committing the tile type
// described since the previous one. Bad values are reported and skipped. False when the file
// defines no tile type at all (the tile map could not refer to anything).
bool read_tileinfo(Stream* stream, std::vector<TileInfo>& tiles, const TrackServices& services,
                   LoadingProgress& progress);

// Reads the older "texturelist" format, one tile type per line: optionally friction and the two
// rolling-resistance values, then a texture name. False when it names no tile type.
bool read_texturelist(Stream* stream, std::vector<TileInfo>& tiles, const TrackServices& services);

// The texture base name of a texture value: from its last '/' on (the '/' included), or the
// whole value without a leading '@' when it has no '/'.
std::string texture_base_name(const std::string& texture);

// Fills in every tile type's transition code from the base names of all of them.
void compute_transition_codes(std::vector<TileInfo>& tiles);

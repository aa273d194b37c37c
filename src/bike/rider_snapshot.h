#pragma once
// RiderSnapshot: a rider's pose packed into 39 bytes for demos, the network and the per-slot
// state histories. Multi-byte fields are little-endian; positions are the frame body's, stored
// as fractions of the terrain's size W above its lowest height as loaded, ymin.
//
//   0-2    frame x        u24 of x / W            3-5   frame y   u24 of (y - ymin) / W
//   6-8    frame z        u24 of z / W            9-16  frame quaternion (w, x, y, z), u16 each
//   17     steering angle -π/4..π/4               18    swingarm angle -range..0, bit 0 set
//   19     fork position  -travel..0, bit 0 clear 20-25 rider body offset from the frame, u16
//   26-33  rider body quaternion                  34-35 front and rear wheel angle -π..π
//   36     state: riding: bits 0-2 gear, bit 3 dab, bits 4-7 throttle × 15;
//                 down:   bits 0-2 all set, bits 4-7 how long down
//   37-38  engine rpm 0..32768, u16
//
// Old demos (version 4) carry 26 bytes: 0-19 as above, one byte placing the rider body along a
// fixed line of the bike, then bytes 34-38 as above.
#include <cstdint>

#include "core/math.h"

struct HeightField;
struct Rider;

inline constexpr int kSnapshotBytes = 39;
inline constexpr int kSnapshotBytesV4 = 26;

struct RiderSnapshot {
    uint8_t bytes[kSnapshotBytes] = {};
};

// The terrain frame positions are stored against: its size W and its lowest height as loaded
// ymin (ruts dug since do not move it).
struct SnapshotSpace {
    double size = 0;
    double min_height = 0;
};
SnapshotSpace snapshot_space(const HeightField& terrain);

// Packs the rider's current pose. Values outside a field's range are clamped; a non-finite one
// is stored as the bottom of its range.
void snapshot_pack(const Rider& rider, SnapshotSpace space, RiderSnapshot& out);

// A snapshot decoded into physical values. Angles in radians, positions in feet.
struct SnapshotPose {
    Vec3 frame_position;
    double frame_quaternion[4];  // as stored: not normalised
    double steering_angle;
    double swingarm_angle;  // 0 at full extension, negative when compressed
    double fork_position;   // likewise
    bool rider_slide;       // version 4: the rider body sits on the bike's slide line
    double rider_slide_fraction;  // version 4: 0..1 along that line
    Vec3 rider_offset;      // other versions: rider body position - frame position
    double rider_quaternion[4];
    double front_wheel_angle, rear_wheel_angle;
    uint8_t state;
    double engine_speed;  // rad/s
};

// Decodes bytes written for the given demo version (4 for the 26-byte layout) and bike.
SnapshotPose snapshot_decode(const RiderSnapshot& snapshot, int version, int bike,
                             SnapshotSpace space);

// The frame position alone.
Vec3 snapshot_frame_position(const RiderSnapshot& snapshot, SnapshotSpace space);

// The state byte.
inline bool snapshot_down(uint8_t state) { return (state & 7) == 7; }
inline int snapshot_gear_bits(uint8_t state) { return state & 7; }
inline bool snapshot_dab(uint8_t state) { return (state & 8) != 0; }
inline int snapshot_nibble(uint8_t state) { return state >> 4; }
// How long a rider shown down has been down, in tics, from the state's high nibble.
inline int snapshot_down_tics(uint8_t state) { return snapshot_nibble(state) * 127 / 15 + 1; }

// The pose a fraction f of the way from a (older) to b (newer). Only the frame position
// extrapolates past f = 1; the state byte is a's. With f = 0 or a version-4 demo the result is
// a copy of a.
void snapshot_interpolate(RiderSnapshot& out, const RiderSnapshot& a, const RiderSnapshot& b,
                          double f, int version);

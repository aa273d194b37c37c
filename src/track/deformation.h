#pragma once
// Ruts. Each wheel of a simulated rider turns the force it pushes into soft ground with into
// erosion samples; samples are averaged into strokes, strokes become points, and up to 64 points
// travel together as one small binary erosion packet. Every copy of the race (offline, every
// client online, a demo being played) decodes the same packets in the same order into its erosion
// queue and applies a few queued events per tic to the height field: dig where the wheel pushed,
// deposit what was dug a little behind it. Arithmetic is single precision throughout and in a
// fixed order, so every copy ends with bit-identical ground.
//
// Erosion packet (multi-byte values least significant byte first):
//   0        format tag 1
//   1..8     step minimum x, z and step maximum x, z: u16 code c means c/65535 * 2048 - 1024
//   9..14    first point x, z: u24 code c means c/16777215 * L (L = the terrain's extent)
//   15, 16   first point: bits 7-2 direction code (d = 2c/64 - 1) for x, then z; bits 1-0
//            weight bits 0-1 in byte 15 and bits 2-3 in byte 16
//   17 + 4k  each further point: x step code, z step code (step = b/255 of the range + min),
//            then the two direction-and-weight bytes as for the first point
#include <cstdint>
#include <string>
#include <vector>

#include "core/math.h"

struct HeightField;

inline constexpr int kErosionQueueEvents = 131072;
inline constexpr int kPacketPoints = 64;
inline constexpr int kPacketHeaderBytes = 17;
inline constexpr int kPacketPointBytes = 4;
inline constexpr int kMaxPacketBytes = kPacketHeaderBytes + kPacketPointBytes * (kPacketPoints - 1);
inline constexpr int kStrokeSamples = 16;
inline constexpr int kRutIdleTics = 64;     // a wheel that stops sampling this long sends its packet
inline constexpr int kHoldTics = 256;       // longest wait of an event near the local rider
inline constexpr float kHoldDistance = 10;  // events nearer the local rider than this wait

struct ErosionEvent {
    float x = 0, z = 0;
    float dx = 0, dz = 0;  // direction the ground pushed the wheel; length 0.125..1 is strength
    int32_t weight = 0;    // samples behind the point, 0..15
};

struct ErosionPacket {
    uint8_t bytes[kMaxPacketBytes] = {};
    int length = 0;
};

// One wheel's sampler: the stroke being gathered and the packet being built.
struct RutBuilder {
    int stroke_count = 0;
    float last_x = 0, last_z = 0;  // the previous sample
    float sum_x = 0, sum_z = 0, sum_dx = 0, sum_dz = 0;
    float travel = 0;              // distance covered by the current stroke
    ErosionEvent points[kPacketPoints];
    int point_count = 0;
    float step_min_x = 0, step_min_z = 0, step_max_x = 0, step_max_z = 0;
    int32_t last_point_tic = 0;
};

// What the sampler reads about one wheel after the world step: the terrain probe's result, the
// wheel body's motion and the force its contact joint exerted on it during the step.
struct WheelErosionInput {
    double depth = 0;       // 0 or less: the wheel does not touch the ground
    Vec3 point;             // contact point
    Vec3 contact_velocity;  // of the wheel body at the contact point
    Vec3 velocity;          // the wheel body's linear velocity
    Vec3 force;             // the contact joint's force on the wheel
};

// The program's queue of events waiting to be applied: a ring, emptied when a track is loaded.
struct ErosionQueue {
    std::vector<ErosionEvent> ring;  // kErosionQueueEvents, allocated on first use
    int count = 0;
    int read = 0;
    bool holding = false;            // an event near the local rider is waiting
    int32_t hold_deadline = 0;       // ... until this tic at most
    bool full_reported = false;      // the "queue full" message is shown once per run
};

// Empties the queue (a track was loaded). The once-per-run message mark stays.
void clear_erosion_queue(ErosionQueue& queue);

// How a wheel pushes the ground this tic, as the sampler works it out: nothing (all 0) for a
// wheel that does not touch. The rider contact log shows these.
struct WheelPush {
    bool touching = false;
    float x = 0, z = 0;                  // the contact point
    float speed = 0, slip = 0;           // the wheel's speed, its contact point's speed
    float heading_x = 0, heading_z = 0;  // the wheel's horizontal heading (0 when it has none)
    float force_x = 0, force_z = 0;      // the contact joint's force on the wheel, horizontally
    float push_x = 0, push_z = 0;        // the horizontal push on the ground after all scaling
};
WheelPush wheel_push(const WheelErosionInput& wheel, bool front, const HeightField& hf);

// The contact log's text for a rider's two wheels: under "front:" and "rear:", each wheel's
// speed, slip, and the force and push negated across and along its heading (fx, fz, pfx, pfz).
std::string wheel_log_text(const WheelPush& front, const WheelPush& rear);

// One wheel's sample for this tic (front wheel or rear). Packets finished by the sample are
// appended to `sent`; the caller delivers them (send_erosion_packet in the race).
void erosion_sample(RutBuilder& builder, const WheelErosionInput& wheel, bool front,
                    const HeightField& hf, int32_t tic, std::vector<ErosionPacket>& sent);

// The packet of the builder's first `count` points (1..64) for a terrain of extent `extent`.
ErosionPacket encode_erosion_packet(const RutBuilder& builder, int count, float extent);

// Appends the packet's points to the queue. A packet shorter than 17 bytes or whose first byte
// is not 1 yields nothing; bytes past whole points and past the 64th point are ignored. Returns
// the number of points appended.
int decode_erosion_packet(ErosionQueue& queue, const uint8_t* bytes, int length, float extent);

// Applies this tic's share of the queue with strength `rate` (the erosion setting / 1024). Events
// within 10 of `reference` (the local rider, or null) wait, at most 256 tics. The field's edit
// lock is lifted while this runs.
void apply_erosion(ErosionQueue& queue, HeightField& hf, float rate, const Vec3* reference,
                   int32_t tic);

// Adds amount * w(q) to every vertex within `radius` of (x, z), where w is a smooth bump: 1 at
// the centre, 0 at the radius. Returns the total change over every vertex examined, inside the
// grid or not; nothing happens for an amount of 0.
float dig_terrain(HeightField& hf, float x, float z, float radius, float amount);

// Raises the same bump around (x, z) so that the heights grow by `total` in all (when the bump's
// weights add up to at least 1).
void deposit_terrain(HeightField& hf, float x, float z, float radius, float total);

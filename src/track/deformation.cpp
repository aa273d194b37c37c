/*
 * Turns wheel contact into terrain erosion. erosion_sample works out a wheel's push, averages
 * nearby samples into strokes and strokes into points, and packs runs of points into packets: a
 * 24-bit first position, one-byte steps scaled by 16-bit step bounds, and 6-bit directions with a
 * 4-bit weight. decode_erosion_packet unpacks a packet into events on a ring queue. apply_erosion
 * drains a budget of events each tic: every event digs at its point and deposits the removed
 * amount behind it, and events near a reference position are held back for a while. The encoder
 * advances its running position by the decoded step values, so the encoder and every decoder
 * accumulate identical positions.
 */
#include "track/deformation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/bytes.h"
#include "core/math.h"
#include "core/messages.h"
#include "track/height_field.h"
#include "track/tile_info.h"

namespace {

// A step bound code q stands for q / 65535 * 2048 - 1024, so one code unit is 2048 / 65535, about
// 0.031.
constexpr float kStepCodeRange = 2048.0f;  // step bounds are stored within -1024..1024
constexpr float kStepCodeLow = -1024.0f;
// Rounding a bound to its code moves it by at most half a unit, about 0.016, so this margin keeps
// the extreme steps inside the coded range.
constexpr float kStepMargin = 0.0625f;     // stored bounds are widened by this on both sides
// With 255 codes per byte, a spread of 64 keeps step resolution near 64 / 255, about 0.25.
constexpr float kMaxStepSpread = 64.0f;    // a packet's steps stay within this range per axis
constexpr float kU16 = 65535.0f;
constexpr float kU24 = 16777215.0f;
// It is compared with the squared push in erosion_sample.
constexpr float kMinPush = 1.0f / 1024.0f;  // squared horizontal push below which nothing digs
constexpr float kHoldDistanceSquared = kHoldDistance * kHoldDistance;

// Used for any position whose tile index falls outside the tiles.
const ErosionParams kDefaultErosion{};


float clamp_to(float v, float lo, float hi) {
    // NaN fails the test and clamps to lo.
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

const ErosionParams& erosion_params_at(const HeightField& hf, float x, float z) {
    // An index outside the tiles, including a negative one that wraps to a huge size_t, falls back
    // to the defaults.
    size_t tile = size_t(tile_index_at(hf, x, z));
    return tile < hf.tiles.size() ? hf.tiles[tile].erosion : kDefaultErosion;
}

// The packet's codes. Encoder and decoder share these, so the encoder's running position is
// exactly what every decoder will compute.
uint32_t step_bound_code(float v) {
    // For example v = 0 gives floor(32767.5 + 0.5) = 32768, which decodes to 0.015625.
    float code = std::floor((clamp_to(v, -1024.0f, 1024.0f) - kStepCodeLow) / kStepCodeRange * kU16 +
                            0.5f);
    // v = 1024 gives 65535.5 before the floor; the min keeps float rounding from passing 16 bits.
    return std::min(uint32_t(code), 65535u);
}
float step_bound(uint32_t code) { return float(code) / kU16 * kStepCodeRange + kStepCodeLow; }

uint32_t position_code(float v, float extent) {
    if (!(extent > 0.0f)) return 0;
    // Positions clamp to 0..extent: with extent 1000, v = 500 gives code 8388608, and the step
    // between codes is about 0.00006.
    float code = std::floor(clamp_to(v, 0.0f, extent) / extent * kU24 + 0.5f);
    return std::min(uint32_t(code), 16777215u);
}
float position(uint32_t code, float extent) { return float(code) / kU24 * extent; }

// d from -1 to 1 maps to 0..63; d = 0 gives 32, and d = 1 would give 64 and is held at 63.
int direction_code(float d) { return std::min(63, int(64.0f * clamp01((d + 1.0f) / 2.0f))); }
// Code 32 decodes to 0 and code 63 to 0.96875, so a full +1 comes back slightly short.
float direction(int code) { return 2.0f * float(code) / 64.0f - 1.0f; }

int step_code(float step, float lo, float hi) {
    float range = hi - lo;
    if (!(range > 0.0f)) return 0;
    // For example lo = -1, hi = 3 and step 1 give floor(2 / 4 * 255 + 0.5) = 128.
    float code = std::floor((clamp_to(step, lo, hi) - lo) / range * 255.0f + 0.5f);
    return std::min(int(code), 255);
}
float step_value(int code, float lo, float hi) {
    // The two factors multiply to about 1 / 255, so code 0 gives lo, code 255 about hi, and code
    // 128 in the example above about 1.008.
    return float(code) * 0.00390625f * 1.0039216f * (hi - lo) + lo;
}


// The two bytes of a point's direction and weight.
void put_direction(uint8_t* p, const ErosionEvent& e) {
    // The weight's four bits are split in two: the low pair goes in p[0] and the high pair in
    // p[1], below the 6-bit directions. Weight 13 (binary 1101) puts 01 in p[0] and 11 in p[1].
    int weight = std::clamp(e.weight, 0, 15);
    p[0] = uint8_t(direction_code(e.dx) << 2 | (weight & 3));
    p[1] = uint8_t(direction_code(e.dz) << 2 | (weight >> 2));
}
void get_direction(const uint8_t* p, ErosionEvent& e) {
    e.dx = direction(p[0] >> 2);
    e.dz = direction(p[1] >> 2);
    e.weight = (p[0] & 3) | (p[1] & 3) << 2;
}

bool push_event(ErosionQueue& queue, const ErosionEvent& e) {
    // When the queue is full the event is dropped; the message is printed only while full_reported
    // is still clear.
    if (queue.count >= kErosionQueueEvents) {
        if (!queue.full_reported) print_message("Erode queue full!");
        queue.full_reported = true;
        return false;
    }
    // The ring is allocated on the first push.
    if (queue.ring.empty()) queue.ring.resize(kErosionQueueEvents);
    // The write slot is count places past read, wrapped around the ring.
    queue.ring[size_t((queue.read + queue.count) % kErosionQueueEvents)] = e;
    ++queue.count;
    return true;
}

void send_points(const RutBuilder& builder, int count, float extent,
                 std::vector<ErosionPacket>& sent) {
    sent.push_back(encode_erosion_packet(builder, count, extent));
}

// The stroke becomes a point of the packet; the packet goes out when it is full or when the new
// step would spread its steps too far for their one-byte codes.
void close_stroke(RutBuilder& b, float extent, int32_t tic, std::vector<ErosionPacket>& sent) {
    if (b.stroke_count == 0) return;
    // A full packet goes out before the new point is added. The new point then lands at index 0,
    // and the stale step bounds are replaced when the next point takes the k == 1 branch.
    if (b.point_count == kPacketPoints) {
        send_points(b, kPacketPoints, extent, sent);
        b.point_count = 0;
    }
    // The point is the stroke's mean position and direction; its weight is the sample count,
    // clamped to 0..15 when encoded.
    float samples = float(b.stroke_count);
    ErosionEvent point{b.sum_x / samples, b.sum_z / samples, b.sum_dx / samples,
                       b.sum_dz / samples, b.stroke_count};
    int k = b.point_count;
    // Steps run from the previous point; the k == 1 branch starts the bounds from the first step
    // alone.
    if (k >= 1) {
        float step_x = point.x - b.points[k - 1].x;
        float step_z = point.z - b.points[k - 1].z;
        float min_x = k == 1 ? step_x : std::min(b.step_min_x, step_x);
        float min_z = k == 1 ? step_z : std::min(b.step_min_z, step_z);
        float max_x = k == 1 ? step_x : std::max(b.step_max_x, step_x);
        float max_z = k == 1 ? step_z : std::max(b.step_max_z, step_z);
        // For example x steps of -30 and then 40 span 70, more than 64: the k points so far are
        // sent, and this point starts a new packet as its absolute first position.
        if (max_x - min_x > kMaxStepSpread || max_z - min_z > kMaxStepSpread) {
            send_points(b, k, extent, sent);
            // The reset also clears the stroke sums, which add_sample refills right after this
            // call.
            b = RutBuilder{};
            b.points[0] = point;
            b.point_count = 1;
            b.last_point_tic = tic;
            return;
        }
        b.step_min_x = min_x;
        b.step_min_z = min_z;
        b.step_max_x = max_x;
        b.step_max_z = max_z;
    }
    b.points[k] = point;
    b.point_count = k + 1;
    b.last_point_tic = tic;
}

// Samples closer together than 1 ft (at most 16 of them) are averaged into one stroke.
void add_sample(RutBuilder& b, float x, float z, float dx, float dz, float extent, int32_t tic,
                std::vector<ErosionPacket>& sent) {
    // The first sample of a stroke has no previous sample to measure from.
    float dist = 0.0f;
    if (b.stroke_count >= 1) {
        float ex = x - b.last_x, ez = z - b.last_z;
        dist = std::sqrt(ex * ex + ez * ez);
    }
    b.last_x = x;
    b.last_z = z;
    // Samples join the stroke while it has fewer than kStrokeSamples and under 1 ft of travel.
    // With samples 0.3 apart, the fifth would bring the travel to 1.2, so the stroke closes with
    // four.
    if (b.stroke_count < kStrokeSamples && b.travel + dist < 1.0f) {
        ++b.stroke_count;
        b.sum_x += x;
        b.sum_z += z;
        b.sum_dx += dx;
        b.sum_dz += dz;
        b.travel += dist;
        return;
    }
    bool was_full = b.stroke_count >= kStrokeSamples;
    close_stroke(b, extent, tic, sent);
    // The leftover travel carries into the new stroke (0.9 + 0.3 - 1 = 0.2 above), which keeps
    // strokes about 1 ft apart along the path.
    float travel = b.travel + dist - 1.0f;
    b.stroke_count = 1;
    b.sum_x = x;
    b.sum_z = z;
    b.sum_dx = dx;
    b.sum_dz = dz;
    // The leftover is dropped after a full stroke, or when a single jump of 1 ft or more makes it
    // 1 or larger.
    b.travel = was_full || travel >= 1.0f ? 0.0f : travel;
}

// The smooth bump of the dig and deposit: 1 at the centre, 0 from q = 1 on.
float bump(float q) {
    if (q > 1.0f) return 0.0f;
    float q2 = q * q;
    // 1 - 3q² + 2q³ is flat at both ends; q = 0.5 gives 0.5.
    return 1.0f - 3.0f * q2 + 2.0f * q2 * q;
}

// The square of vertices a dig or deposit of radius R around (x, z) examines, in grid units.
struct BumpSquare {
    float gx, gz, reach;  // centre and radius in grid units
    int c0, c1, r0, r1;   // vertex columns and rows, inclusive
};

bool bump_square(const HeightField& hf, float x, float z, float radius, BumpSquare& sq) {
    if (!(hf.spacing > 0.0f) || !std::isfinite(x) || !std::isfinite(z) || !(radius > 0.0f))
        return false;
    // The centre and reach are in grid units, with vertex (i, j) at (i, j).
    sq.gx = x / hf.spacing;
    sq.gz = z / hf.spacing;
    sq.reach = radius / hf.spacing;
    // Half the square's side, K/2 = ceil(R/s). Beyond the grid's own size a wider square only
    // adds vertices outside the grid, so an absurd radius from a tile file stays bounded.
    float half_side = std::min(std::ceil(sq.reach), float(hf.n));
    float far = float(4 * hf.n);  // centres far outside the grid touch nothing in it
    if (!std::isfinite(half_side) || std::fabs(sq.gx) > far || std::fabs(sq.gz) > far)
        return false;
    // For example gx = 10.3 and a reach of 2.4 give half 3 and column 10, so columns 8..13, six in
    // all.
    int half = int(half_side);
    int column = int(std::floor(sq.gx)), row = int(std::floor(sq.gz));
    sq.c0 = column - half + 1;
    sq.c1 = column + half;
    sq.r0 = row - half + 1;
    sq.r1 = row + half;
    return true;
}

float bump_weight(const BumpSquare& sq, int i, int j) {
    float ex = float(i) - sq.gx, ez = float(j) - sq.gz;
    // bump_square has made reach positive, and vertices farther than the reach get weight 0.
    return bump(std::sqrt(ex * ex + ez * ez) / sq.reach);
}

float clamped_height(const HeightField& hf, int i, int j) {
    // Indices are clamped for the read, so a vertex past the edge reads the nearest edge height.
    return vertex_height(hf, std::clamp(i, 0, hf.n - 1), std::clamp(j, 0, hf.n - 1));
}

void finish_bump(HeightField& hf, const BumpSquare& sq) {
    // The marked range starts one column and one row before the square; deform_count rises by one
    // per dig or deposit.
    mark_ground_dirty(hf, sq.c0 - 1, sq.r0 - 1, sq.c1, sq.r1);
    ++hf.deform_count;
}

// Where along the tile's erode limits a spot `depth` below its loaded surface lies, as the
// outer and inner dig scales there.
void erode_limit_scales(const ErosionParams& t, float depth, float& outer, float& inner) {
    // p is a fractional position along the limit depths: 0 with fewer than two limits or above the
    // first depth, and count - 1 below the last.
    int count = std::clamp(t.limit_count, 0, kErodeLimits);
    float p = 0.0f;
    // For example depths {0, 0.5, 1} and depth 0.75 stop at i = 2, giving p = 1 + 0.25 / 0.5 =
    // 1.5, so the scales fall halfway between entries 1 and 2.
    if (count >= 2 && !(depth < t.limit_depth[0])) {
        p = float(count - 1);
        for (int i = 1; i < count; ++i) {
            if (depth < t.limit_depth[i]) {
                p = float(i - 1) +
                    (depth - t.limit_depth[i - 1]) / (t.limit_depth[i] - t.limit_depth[i - 1]);
                break;
            }
        }
    }
    float whole = std::floor(p);
    int last = std::max(count - 1, 0);
    int j = std::clamp(int(whole), 0, last);
    // At the last entry next equals j and phi is 0, so that entry's scales are used as they are.
    int next = std::clamp(j + 1, 0, last);
    float phi = p - whole;
    outer = t.limit_outer_scale[j] + (t.limit_outer_scale[next] - t.limit_outer_scale[j]) * phi;
    inner = t.limit_inner_scale[j] + (t.limit_inner_scale[next] - t.limit_inner_scale[j]) * phi;
}

// One queued event: dig where the wheel pushed, deposit behind it along the push.
void process_event(HeightField& hf, const ErosionEvent& e, float rate) {
    // A zero push does nothing, which also keeps len above 0 for the division below.
    if (e.dx == 0.0f && e.dz == 0.0f) return;
    const ErosionParams& t = erosion_params_at(hf, e.x, e.z);
    float len = std::sqrt(e.dx * e.dx + e.dz * e.dz);
    float ux = e.dx / len, uz = e.dz / len;
    // m rises from 0 at push length 0.125 to 1 at length 1; length 0.5625 gives 0.5.
    float m = clamp01((len - 0.125f) * 1.1428572f);
    float g = m * t.displacement;
    // The deposit lands a distance g behind the dig point, against the push.
    float deposit_x = e.x - g * ux, deposit_z = e.z - g * uz;

    float h = elevation_at(hf, e.x, e.z);
    float h_deposit = elevation_at(hf, deposit_x, deposit_z);
    // depth is how far the ground has sunk below its loaded height here.
    float depth = base_elevation_at(hf, e.x, e.z) - h;
    float slope = h_deposit - h;
    // The slope to the deposit point must lie within the tile's limits, both scaled by g; NaN
    // fails.
    if (!(t.min_slope * g <= slope && slope <= t.max_slope * g)) return;

    float a = rate / 2048.0f;
    // When the deposit point is lower, the amount grows by the drop per unit of g times
    // downhill_scale.
    if (slope < 0.0f) a = a * (1.0f + ((h - h_deposit) / g) * t.downhill_scale);
    float outer, inner;
    erode_limit_scales(t, depth, outer, inner);
    // Negative amounts lower the ground. The outer dig is scaled by the event's weight, the inner
    // one is not, and each returns its summed change.
    float r1 = dig_terrain(hf, e.x, e.z, t.radius, -float(e.weight) * outer * a * t.depth);
    float r2 = dig_terrain(hf, e.x, e.z, t.inner_radius, -inner * a * t.inner_depth);
    // The summed lowering of both digs is raised back up around the deposit point.
    deposit_terrain(hf, deposit_x, deposit_z, t.radius, -(r1 + r2));
}

}  // namespace

// The ring's contents and full_reported are left as they are.
void clear_erosion_queue(ErosionQueue& queue) {
    queue.count = 0;
    queue.read = 0;
    queue.holding = false;
    queue.hold_deadline = 0;
}

ErosionPacket encode_erosion_packet(const RutBuilder& b, int count, float extent) {
    ErosionPacket packet;
    // count clamps to 1..kPacketPoints, so point 0 is always encoded.
    count = std::clamp(count, 1, kPacketPoints);
    uint8_t* out = packet.bytes;
    // Tag 1; the decoder refuses any other first byte.
    out[0] = 1;
    uint32_t codes[4] = {step_bound_code(b.step_min_x - kStepMargin),
                         step_bound_code(b.step_min_z - kStepMargin),
                         step_bound_code(b.step_max_x + kStepMargin),
                         step_bound_code(b.step_max_z + kStepMargin)};
    for (int i = 0; i < 4; ++i) put_u16(out + 1 + 2 * i, codes[i]);
    // The decoded bounds are used from here on, exactly as the decoder will see them.
    float min_x = step_bound(codes[0]), min_z = step_bound(codes[1]);
    float max_x = step_bound(codes[2]), max_z = step_bound(codes[3]);

    // Bytes 9 to 14 hold the first position as two 24-bit codes, and bytes 15 and 16 hold its
    // direction and weight.
    uint32_t first_x = position_code(b.points[0].x, extent);
    uint32_t first_z = position_code(b.points[0].z, extent);
    put_u24(out + 9, first_x);
    put_u24(out + 12, first_z);
    put_direction(out + 15, b.points[0]);
    // The running position starts from the decoded first point, not the true one.
    float x = position(first_x, extent), z = position(first_z, extent);

    for (int k = 1; k < count; ++k) {
        uint8_t* p = out + kPacketHeaderBytes + kPacketPointBytes * (k - 1);
        // Each step is taken from the running decoded position, so the rounding of earlier steps
        // is corrected instead of adding up.
        int code_x = step_code(b.points[k].x - x, min_x, max_x);
        int code_z = step_code(b.points[k].z - z, min_z, max_z);
        p[0] = uint8_t(code_x);
        p[1] = uint8_t(code_z);
        put_direction(p + 2, b.points[k]);
        // The running position advances by the decoded step, as the decoder's does.
        x += step_value(code_x, min_x, max_x);
        z += step_value(code_z, min_z, max_z);
    }
    packet.length = kPacketHeaderBytes + kPacketPointBytes * (count - 1);
    return packet;
}

int decode_erosion_packet(ErosionQueue& queue, const uint8_t* bytes, int length, float extent) {
    // A null, short or untagged packet yields no events.
    if (!bytes || length < kPacketHeaderBytes || bytes[0] != 1) return 0;
    // Trailing bytes that do not fill a whole point are ignored, and the count is capped at
    // kPacketPoints.
    int count = std::min((length - kPacketHeaderBytes) / kPacketPointBytes + 1, kPacketPoints);
    float min_x = step_bound(get_u16(bytes + 1)), min_z = step_bound(get_u16(bytes + 3));
    float max_x = step_bound(get_u16(bytes + 5)), max_z = step_bound(get_u16(bytes + 7));
    ErosionEvent e;
    e.x = position(get_u24(bytes + 9), extent);
    e.z = position(get_u24(bytes + 12), extent);
    get_direction(bytes + 15, e);
    // Events dropped by a full queue are not counted, but the position keeps advancing so later
    // points still land in place.
    int appended = push_event(queue, e) ? 1 : 0;
    for (int k = 1; k < count; ++k) {
        const uint8_t* p = bytes + kPacketHeaderBytes + kPacketPointBytes * (k - 1);
        e.x += step_value(p[0], min_x, max_x);
        e.z += step_value(p[1], min_z, max_z);
        get_direction(p + 2, e);
        appended += push_event(queue, e) ? 1 : 0;
    }
    return appended;
}

WheelPush wheel_push(const WheelErosionInput& wheel, bool front, const HeightField& hf) {
    WheelPush out;
    float x = float(wheel.point.x), z = float(wheel.point.z);
    // No contact (depth 0 or less, or NaN) or a non-finite point gives the default push with
    // touching false.
    if (!(wheel.depth > 0 && std::isfinite(x) && std::isfinite(z))) return out;
    out.touching = true;
    const ErosionParams& t = erosion_params_at(hf, x, z);
    float vx = float(wheel.velocity.x), vy = float(wheel.velocity.y);
    float vz = float(wheel.velocity.z);
    // speed is three-dimensional, while the heading uses only the horizontal velocity.
    float speed = std::sqrt(vx * vx + vy * vy + vz * vz);
    // Heading and its sideways direction; a wheel moving straight up or down has neither.
    float horizontal = std::sqrt(vx * vx + vz * vz);
    float fx = 0.0f, fz = 0.0f;
    if (horizontal > 0.0f) {
        fx = vx / horizontal;
        fz = vz / horizontal;
    }
    // The left direction is the heading turned a quarter turn: heading (1, 0) gives (0, 1).
    float lx = -fz, lz = fx;
    // s ramps from 0 at off_speed to 1 at on_speed: off 2, on 6 and speed 4 give 0.5.
    float s = clamp01((speed - t.off_speed) / (t.on_speed - t.off_speed));

    // The force's part along the ground (n is never zero: its y is the spacing squared).
    float force_x = float(wheel.force.x), force_y = float(wheel.force.y);
    float force_z = float(wheel.force.z);
    Vec3 normal = triangle_normal_at(hf, x, z);
    float nx = float(normal.x), ny = float(normal.y), nz = float(normal.z);
    // The normal is not unit length, so the projection divides by its squared length.
    float along_normal =
        (force_x * nx + force_y * ny + force_z * nz) / (nx * nx + ny * ny + nz * nz);
    // The force with its part along the normal removed.
    float tangential_x = force_x - nx * along_normal;
    float tangential_z = force_z - nz * along_normal;

    float cvx = float(wheel.contact_velocity.x), cvy = float(wheel.contact_velocity.y);
    float cvz = float(wheel.contact_velocity.z);
    float slip = std::sqrt(cvx * cvx + cvy * cvy + cvz * cvz);
    // sigma moves from slip_base_scale to slip_scale as slip rises from slip_lower to slip_upper.
    float sigma = t.slip_base_scale + (t.slip_scale - t.slip_base_scale) *
                                          clamp01((slip - t.slip_lower) /
                                                  (t.slip_upper - t.slip_lower));

    // project_to_ground blends the raw force (0) and its ground-tangential part (1).
    float dx = s * sigma * (force_x + (tangential_x - force_x) * t.project_to_ground);
    float dz = s * sigma * (force_z + (tangential_z - force_z) * t.project_to_ground);
    // Adding (lateral_scale - 1) times the sideways part scales only that part: a scale of 0.5
    // halves it and leaves the forward part unchanged.
    float lateral = (t.lateral_scale - 1.0f) * (dx * lx + dz * lz);
    dx = dx + lx * lateral;
    dz = dz + lz * lateral;
    if (front) {
        dx = dx * t.front_scale;
        dz = dz * t.front_scale;
    }
    out.x = x;
    out.z = z;
    out.speed = speed;
    out.slip = slip;
    out.heading_x = fx;
    out.heading_z = fz;
    out.force_x = force_x;
    out.force_z = force_z;
    out.push_x = dx;
    out.push_z = dz;
    return out;
}

void erosion_sample(RutBuilder& builder, const WheelErosionInput& wheel, bool front,
                    const HeightField& hf, int32_t tic, std::vector<ErosionPacket>& sent) {
    const WheelPush p = wheel_push(wheel, front, hf);
    if (p.touching) {
        const ErosionParams& t = erosion_params_at(hf, p.x, p.z);
        float dx = p.push_x, dz = p.push_z;
        float push2 = dx * dx + dz * dz;
        // The push must beat both the tile's lower threshold and the fixed minimum.
        if (push2 > t.lower * t.lower && push2 > kMinPush) {
            float push = std::sqrt(push2);
            float m = clamp01((push - t.lower) / (t.upper - t.lower));
            // The sample's direction has unit length times a strength from 0.125 at lower to 1 at
            // upper.
            float strength = 0.125f + 0.875f * m;
            add_sample(builder, p.x, p.z, dx / push * strength, dz / push * strength, hf.extent, tic,
                       sent);
            return;
        }
    }

    // No sample: a wheel idle for a while sends what it has and starts afresh.
    if (builder.point_count > 0 && int64_t(builder.last_point_tic) + kRutIdleTics < tic) {
        // The pending stroke is closed and every point is sent, then the builder restarts empty;
        // int64_t above keeps the sum from overflowing.
        close_stroke(builder, hf.extent, tic, sent);
        if (builder.point_count > 0) send_points(builder, builder.point_count, hf.extent, sent);
        builder = RutBuilder{};
    }
}

std::string wheel_log_text(const WheelPush& front, const WheelPush& rear) {
    // Subtracted from +0 so that nothing pushing reads 0.00, not -0.00.
    auto negated = [](float v) { return double(0.0f - v); };
    std::string text;
    for (const WheelPush* w : {&front, &rear}) {
        // Across and along the wheel's heading; across is the heading turned to the left.
        const float lx = -w->heading_z, lz = w->heading_x;
        char part[256];
        // fx and pfx are sideways parts, fz and pfz forward ones. Heading (0, 1) with force (2, 0)
        // gives lx = -1, a sideways part of -2, and a logged fx of 2.00.
        snprintf(part, sizeof part, "%sspeed=%.2f\nslip=%.2f\nfx=%.2f\nfz=%.2f\npfx=%.2f\npfz=%.2f\n",
                 w == &front ? "front:\n" : "rear:\n", double(w->speed), double(w->slip),
                 negated(w->force_x * lx + w->force_z * lz),
                 negated(w->force_x * w->heading_x + w->force_z * w->heading_z),
                 negated(w->push_x * lx + w->push_z * lz),
                 negated(w->push_x * w->heading_x + w->push_z * w->heading_z));
        text += part;
    }
    return text;
}

void apply_erosion(ErosionQueue& queue, HeightField& hf, float rate, const Vec3* reference,
                   int32_t tic) {
    // Depth needs the loaded heights, so both arrays must be non-empty and of equal size.
    if (hf.heights.empty() || hf.base_heights.size() != hf.heights.size()) return;
    bool near_test = reference != nullptr;
    // Once the hold has expired, this tic drains without the proximity test.
    if (queue.holding && queue.hold_deadline < tic) {
        queue.holding = false;
        near_test = false;  // the wait is over: this tic's events go even near the rider
    }
    float px = near_test ? float(reference->x) : 0.0f;
    float pz = near_test ? float(reference->z) : 0.0f;

    const int queued = queue.count;
    // The budget grows with the backlog: 1000 queued gives 1 + 4 = 5 events, and 10000 gives 19 +
    // 4 + 28 = 51.
    const int budget = queued / 512 + 4 + std::max(queued - 8192, 0) / 64;
    bool held = false;
    // The lock is cleared while events dig and is restored afterwards to whatever it was.
    bool lock = hf.edit_lock;
    hf.edit_lock = false;
    for (int i = 0; i < budget && queue.count > 0; ++i) {
        const ErosionEvent e = queue.ring[size_t(queue.read)];
        // Events leave in order, so the first one near the reference stops the drain, and farther
        // events behind it wait too.
        if (near_test) {
            float ex = e.x - px, ez = e.z - pz;
            if (ex * ex + ez * ez < kHoldDistanceSquared) {
                held = true;
                break;
            }
        }
        queue.read = (queue.read + 1) % kErosionQueueEvents;
        --queue.count;
        process_event(hf, e, rate);
        // Processing any event ends a hold, so a later hold starts a fresh deadline.
        queue.holding = false;
    }
    hf.edit_lock = lock;

    if (held) {
        // The deadline is capped so that it fits an int32_t.
        int64_t deadline = std::min(int64_t(tic) + kHoldTics, int64_t(INT32_MAX));
        // An existing, earlier deadline is kept, so a hold ends kHoldTics after it began unless
        // some event is processed in between.
        if (!queue.holding || queue.hold_deadline > deadline) {
            queue.holding = true;
            queue.hold_deadline = int32_t(deadline);
        }
    }
}

float dig_terrain(HeightField& hf, float x, float z, float radius, float amount) {
    BumpSquare sq;
    // A zero amount or an unusable square returns 0 and marks nothing dirty.
    if (amount == 0.0f || !bump_square(hf, x, z, radius, sq)) return 0.0f;
    float total = 0.0f;
    for (int j = sq.r0; j <= sq.r1; ++j) {
        for (int i = sq.c0; i <= sq.c1; ++i) {
            // total sums the change asked of every vertex in the square.
            float change = amount * bump_weight(sq, i, j);
            set_vertex_height(hf, i, j, clamped_height(hf, i, j) + change);
            total += change;
        }
    }
    finish_bump(hf, sq);
    return total;
}

void deposit_terrain(HeightField& hf, float x, float z, float radius, float total) {
    BumpSquare sq;
    if (total == 0.0f || !bump_square(hf, x, z, radius, sq)) return;
    float weights = 0.0f;
    for (int j = sq.r0; j <= sq.r1; ++j)
        for (int i = sq.c0; i <= sq.c1; ++i) weights += bump_weight(sq, i, j);
    // Where the weights sum below 1 the divisor stays 1, so only that sum times total is laid
    // down; for example weights of 0.6 and total 1 raise the ground by 0.6 in all.
    float share = std::max(weights, 1.0f);
    for (int j = sq.r0; j <= sq.r1; ++j) {
        for (int i = sq.c0; i <= sq.c1; ++i) {
            float change = total * bump_weight(sq, i, j) / share;
            set_vertex_height(hf, i, j, clamped_height(hf, i, j) + change);
        }
    }
    finish_bump(hf, sq);
}

#include "track/deformation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/messages.h"
#include "track/height_field.h"

namespace {

// A flat field of 129 x 129 vertices, spacing 1, at height 10, one surface type with the
// default erosion values.
HeightField flat_field(float height = 10.0f) {
    HeightField hf;
    init_height_field(hf, 6, 1.0f, height, height);
    hf.tiles.resize(1);
    finish_height_field(hf);
    return hf;
}

double height_sum(const HeightField& hf) {
    double sum = 0;
    for (float h : hf.heights) sum += h;
    return sum;
}

std::vector<ErosionEvent> drain(ErosionQueue& queue) {
    std::vector<ErosionEvent> out;
    for (; queue.count > 0; --queue.count) {
        out.push_back(queue.ring[size_t(queue.read)]);
        queue.read = (queue.read + 1) % kErosionQueueEvents;
    }
    return out;
}

std::vector<ErosionEvent> decode_all(const std::vector<ErosionPacket>& packets, float extent) {
    ErosionQueue queue;
    for (const ErosionPacket& p : packets) decode_erosion_packet(queue, p.bytes, p.length, extent);
    return drain(queue);
}

// A rear wheel rolling at 20 ft/s along +x and pushed back by the ground hard enough for a
// full-strength sample straight back: d = (-1, 0).
WheelErosionInput pushing_wheel(float x, float z) {
    WheelErosionInput w;
    w.depth = 0.1;
    w.point = {x, 10, z};
    w.velocity = {20, 0, 0};
    w.force = {-300, 500, 0};
    return w;
}

WheelErosionInput lifted_wheel() { return WheelErosionInput{}; }

TEST(ErosionPacket, EncodeDecodeRoundTrip) {
    const float extent = 512.0f;
    RutBuilder b;
    // A wandering line of points with steps of both signs, full and partial strengths and
    // weights beyond the four bits.
    const int count = 40;
    float x = 100.0f, z = 300.0f;
    for (int k = 0; k < count; ++k) {
        ErosionEvent& p = b.points[k];
        p.x = x;
        p.z = z;
        p.dx = std::cos(0.3f * float(k)) * (0.125f + 0.02f * float(k % 40));
        p.dz = std::sin(0.3f * float(k)) * (0.125f + 0.02f * float(k % 40));
        p.weight = k % 20;
        x += 1.5f + std::sin(float(k)) * 2.0f;
        z -= 0.75f + std::cos(float(k)) * 3.0f;
    }
    b.step_min_x = b.step_min_z = 1e9f;
    b.step_max_x = b.step_max_z = -1e9f;
    for (int k = 1; k < count; ++k) {
        float sx = b.points[k].x - b.points[k - 1].x, sz = b.points[k].z - b.points[k - 1].z;
        b.step_min_x = std::min(b.step_min_x, sx);
        b.step_max_x = std::max(b.step_max_x, sx);
        b.step_min_z = std::min(b.step_min_z, sz);
        b.step_max_z = std::max(b.step_max_z, sz);
    }

    ErosionPacket packet = encode_erosion_packet(b, count, extent);
    ASSERT_EQ(packet.length, 17 + 4 * (count - 1));
    EXPECT_EQ(packet.bytes[0], 1);
    std::vector<ErosionEvent> got = decode_all({packet}, extent);
    ASSERT_EQ(got.size(), size_t(count));
    // Each step code is 1/255 of the widened step range; the encoder follows the decoded
    // positions, so errors stay within half a code and never add up.
    float half_code_x = (b.step_max_x - b.step_min_x + 0.125f) / 255.0f * 0.5f + 1e-3f;
    float half_code_z = (b.step_max_z - b.step_min_z + 0.125f) / 255.0f * 0.5f + 1e-3f;
    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(got[k].x, b.points[k].x, half_code_x);
        EXPECT_NEAR(got[k].z, b.points[k].z, half_code_z);
        EXPECT_NEAR(got[k].dx, b.points[k].dx, 1.0f / 32.0f);
        EXPECT_NEAR(got[k].dz, b.points[k].dz, 1.0f / 32.0f);
        EXPECT_EQ(got[k].weight, std::min(b.points[k].weight, 15));
    }
}

// Two points on a 512 ft field, worked out by hand from the packet layout.
TEST(ErosionPacket, BytesOfATwoPointPacket) {
    RutBuilder b;
    b.points[0] = {131.7f, 77.3f, -0.6f, 0.3f, 6};
    b.points[1] = {134.0f, 75.6f, 0.9f, -0.2f, 13};
    b.step_min_x = b.step_max_x = 2.3f;
    b.step_min_z = b.step_max_z = -1.7f;
    ErosionPacket packet = encode_erosion_packet(b, 2, 512.0f);
    const uint8_t expected[] = {
        0x01,                    // tag
        0x47, 0x80, 0xc7, 0x7f,  // step minimum x 2.3 - 1/16, z -1.7 - 1/16
        0x4b, 0x80, 0xcb, 0x7f,  // step maximum x 2.3 + 1/16, z -1.7 + 1/16
        0x99, 0xd9, 0x41,        // first x: 131.7 / 512 of 2^24 - 1
        0x66, 0xa6, 0x26,        // first z
        0x32, 0xa5,              // direction codes 12 and 41, weight 6 split over both
        0x86, 0x86,              // steps: code 134 of 255 on both axes
        0xf1, 0x67,              // direction codes 60 and 25, weight 13
    };
    ASSERT_EQ(packet.length, int(sizeof expected));
    EXPECT_EQ(std::vector<uint8_t>(packet.bytes, packet.bytes + packet.length),
              std::vector<uint8_t>(expected, expected + sizeof expected));
    std::vector<ErosionEvent> got = decode_all({packet}, 512.0f);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].dx, -0.625f);
    EXPECT_EQ(got[0].dz, 0.28125f);
    EXPECT_EQ(got[0].weight, 6);
    EXPECT_EQ(got[1].weight, 13);
    EXPECT_NEAR(got[1].x, 134.0f, 0.001f);
    EXPECT_NEAR(got[1].z, 75.6f, 0.001f);
}

TEST(ErosionPacket, DecodingIsBoundedByTheLength) {
    uint8_t bytes[2000];
    memset(bytes, 0x80, sizeof bytes);
    bytes[0] = 1;
    struct Case {
        int length;
        uint8_t tag;
        int points;
    };
    const Case cases[] = {
        {0, 1, 0},     {16, 1, 0},   {17, 1, 1},   {20, 1, 1},          {21, 1, 2},
        {17, 2, 0},    {17, 0, 0},   {269, 1, 64}, {2000, 1, 64},  // never past 64 points
    };
    for (const Case& c : cases) {
        bytes[0] = c.tag;
        ErosionQueue queue;
        EXPECT_EQ(decode_erosion_packet(queue, bytes, c.length, 512.0f), c.points)
            << c.length << " bytes, tag " << int(c.tag);
        EXPECT_EQ(queue.count, c.points);
    }
    ErosionQueue queue;
    EXPECT_EQ(decode_erosion_packet(queue, nullptr, 100, 512.0f), 0);
}

TEST(ErosionQueue, DropsEventsWhenFullAndSaysSoOnce) {
    clear_messages();
    uint8_t packet[kMaxPacketBytes] = {1};
    ErosionQueue queue;
    for (int i = 0; i < kErosionQueueEvents / kPacketPoints; ++i)
        ASSERT_EQ(decode_erosion_packet(queue, packet, kMaxPacketBytes, 512.0f), kPacketPoints);
    EXPECT_EQ(queue.count, kErosionQueueEvents);
    EXPECT_EQ(message_ring.shown, 0);
    EXPECT_EQ(decode_erosion_packet(queue, packet, kMaxPacketBytes, 512.0f), 0);
    EXPECT_EQ(decode_erosion_packet(queue, packet, 17, 512.0f), 0);
    EXPECT_EQ(message_ring.shown, 1);
    EXPECT_STREQ(shown_message(0), "Erode queue full!");

    clear_erosion_queue(queue);  // a new track
    EXPECT_EQ(queue.count, 0);
    EXPECT_EQ(decode_erosion_packet(queue, packet, 17, 512.0f), 1);
    clear_messages();
}

// The push that becomes a sample, for one wheel in one situation on flat ground.
TEST(ErosionSample, PushFromForceSpeedSlipAndWheel) {
    HeightField hf = flat_field();
    struct Case {
        const char* what;
        Vec3 velocity, force, contact_velocity;
        bool front;
        float front_scale, lateral_scale;
        bool sampled;
        float dx, dz;
    };
    const Case cases[] = {
        {"full push straight back", {20, 0, 0}, {-300, 500, 0}, {}, false, 1, 1, true, -1, 0},
        // |D| = 100: halfway from erode_lower to erode_upper gives 0.125 + 0.875 / 2.
        {"half strength", {20, 0, 0}, {-100, 500, 0}, {}, false, 1, 1, true, -0.5625f, 0},
        {"below erode_lower", {20, 0, 0}, {-50, 500, 0}, {}, false, 1, 1, false, 0, 0},
        {"too slow to dig", {9, 0, 0}, {-300, 500, 0}, {}, false, 1, 1, false, 0, 0},
        // Halfway up the speed ramp halves the push: 200 -> 100.
        {"speed ramp", {12.5, 0, 0}, {-200, 500, 0}, {}, false, 1, 1, true, -0.5625f, 0},
        // Full slip scales the push by 1.5: 66.7 -> 100.
        {"spinning wheel", {20, 0, 0}, {-66.666667, 500, 0}, {0, 0, 5}, false, 1, 1, true,
         -0.5625f, 0},
        {"front wheel scale", {20, 0, 0}, {-200, 500, 0}, {}, true, 0.5f, 1, true, -0.5625f, 0},
        {"rear wheel ignores the front scale", {20, 0, 0}, {-200, 500, 0}, {}, false, 0.5f, 1,
         true, -1, 0},
        // Sideways push along l = (0, 1) for a heading along +x; the lateral scale halves it.
        {"lateral scale", {20, 0, 0}, {0, 500, -200}, {}, false, 1, 0.5f, true, 0, -0.5625f},
        {"lateral scale leaves the heading alone", {20, 0, 0}, {-200, 500, 0}, {}, false, 1,
         0.5f, true, -1, 0},
        {"straight down: no heading", {0, -20, 0}, {-300, 500, 0}, {}, false, 1, 1, true, -1, 0},
        {"not-a-number force", {20, 0, 0}, {NAN, 500, 0}, {}, false, 1, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hf.tiles[0].erosion.front_scale = c.front_scale;
        hf.tiles[0].erosion.lateral_scale = c.lateral_scale;
        RutBuilder b;
        WheelErosionInput w = pushing_wheel(40, 40);
        w.velocity = c.velocity;
        w.force = c.force;
        w.contact_velocity = c.contact_velocity;
        std::vector<ErosionPacket> sent;
        erosion_sample(b, w, c.front, hf, 1, sent);
        EXPECT_TRUE(sent.empty());
        ASSERT_EQ(b.stroke_count, c.sampled ? 1 : 0);
        if (!c.sampled) continue;
        EXPECT_NEAR(b.sum_dx, c.dx, 1e-4f);
        EXPECT_NEAR(b.sum_dz, c.dz, 1e-4f);
        EXPECT_EQ(b.sum_x, 40.0f);
    }

    // The force's part into a slope is taken away before the push is measured: on a ramp
    // rising along +x, a force straight into the ground pushes nothing horizontally.
    for (int j = 0; j < hf.n; ++j)
        for (int i = 0; i < hf.n; ++i) hf.heights[size_t(j * hf.n + i)] = 0.5f * float(i);
    hf.tiles[0].erosion = ErosionParams{};
    RutBuilder b;
    WheelErosionInput w = pushing_wheel(40, 40);
    w.force = Vec3{-0.5, 1, 0} * 400.0;  // along the slope's normal
    std::vector<ErosionPacket> sent;
    erosion_sample(b, w, false, hf, 1, sent);
    EXPECT_EQ(b.stroke_count, 0);
    hf.tiles[0].erosion.project_to_ground = 0;  // measured as it is instead: (-200, 0)
    erosion_sample(b, w, false, hf, 1, sent);
    EXPECT_EQ(b.stroke_count, 1);
}

// The contact log's text: each wheel's force and final push taken across and along its own
// heading, negated, under "front:" and "rear:".
TEST(ErosionSample, ContactLogTextShowsEachWheelAlongItsHeading) {
    HeightField hf = flat_field();
    hf.tiles[0].erosion.front_scale = 0.5f;
    hf.tiles[0].erosion.lateral_scale = 1;
    WheelErosionInput front = pushing_wheel(40, 40);  // heading +x, across is +z
    front.force = {-300, 500, 40};
    front.contact_velocity = {3, 0, 4};  // full slip: the push grows by half, then halves
    WheelErosionInput rear = pushing_wheel(41, 40);
    rear.velocity = {0, 0, -20};  // heading -z, across is +x
    rear.force = {-100, 500, 60};
    EXPECT_EQ(wheel_log_text(wheel_push(front, true, hf), wheel_push(rear, false, hf)),
              "front:\nspeed=20.00\nslip=5.00\nfx=-40.00\nfz=300.00\npfx=-30.00\npfz=225.00\n"
              "rear:\nspeed=20.00\nslip=0.00\nfx=100.00\nfz=60.00\npfx=100.00\npfz=60.00\n");
    // A wheel in the air pushes nothing, and says so without minus signs.
    const WheelPush lifted = wheel_push(lifted_wheel(), true, hf);
    EXPECT_FALSE(lifted.touching);
    EXPECT_EQ(wheel_log_text(lifted, lifted).find('-'), std::string::npos);
}

TEST(ErosionSample, StrokesBecomePointsAndPacketsLeaveWhenDue) {
    HeightField hf = flat_field();
    std::vector<ErosionPacket> sent;

    // 16 samples in one place fill a stroke; the 17th closes it as a point of weight 16,
    // stored as 15. Idle for 64 tics after the last point, the wheel sends what it has.
    RutBuilder b;
    int tic = 1;
    for (; tic <= 17; ++tic) erosion_sample(b, pushing_wheel(40, 40), false, hf, tic, sent);
    EXPECT_EQ(b.point_count, 1);
    EXPECT_EQ(b.points[0].weight, 16);
    EXPECT_EQ(b.stroke_count, 1);
    for (; tic <= 17 + 64; ++tic) erosion_sample(b, lifted_wheel(), false, hf, tic, sent);
    EXPECT_TRUE(sent.empty());
    erosion_sample(b, lifted_wheel(), false, hf, tic, sent);
    ASSERT_EQ(sent.size(), 1u);
    std::vector<ErosionEvent> got = decode_all(sent, hf.extent);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].weight, 15);
    EXPECT_EQ(got[1].weight, 1);
    EXPECT_NEAR(got[0].x, 40.0f, 1e-3f);
    EXPECT_EQ(got[0].dx, -1.0f);
    EXPECT_EQ(b.point_count, 0);
    EXPECT_EQ(b.stroke_count, 0);

    // Samples 1 ft apart each make a point; the 65th point sends the 64 before it.
    b = RutBuilder{};
    sent.clear();
    for (int k = 0; k < 65; ++k) erosion_sample(b, pushing_wheel(10.0f + float(k), 40), false, hf, k, sent);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(b.point_count, 64);
    erosion_sample(b, pushing_wheel(75, 40), false, hf, 65, sent);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].length, kMaxPacketBytes);
    got = decode_all(sent, hf.extent);
    ASSERT_EQ(got.size(), 64u);
    for (int k = 0; k < 64; ++k) EXPECT_NEAR(got[k].x, 10.0f + float(k), 0.01f) << k;
    EXPECT_EQ(b.point_count, 1);

    // Samples 0.45 ft apart: a stroke ends once it covers 1 ft, and the distance past that
    // counts toward the next stroke.
    b = RutBuilder{};
    sent.clear();
    for (int k = 0; k <= 12; ++k)
        erosion_sample(b, pushing_wheel(10.0f + 0.45f * float(k), 40), false, hf, k, sent);
    ASSERT_EQ(b.point_count, 5);
    const int weights[] = {3, 2, 2, 2, 3};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(b.points[k].weight, weights[k]) << k;

    // A jump that would spread the steps over more than 64 ft sends the points before it, and
    // the new point starts the next packet.
    b = RutBuilder{};
    sent.clear();
    const float xs[] = {10, 11, 12, 13, 83, 84};
    for (int k = 0; k < 6; ++k) erosion_sample(b, pushing_wheel(xs[k], 40), false, hf, k, sent);
    ASSERT_EQ(sent.size(), 1u);
    got = decode_all(sent, hf.extent);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NEAR(got[3].x, 13.0f, 0.01f);
    EXPECT_EQ(b.point_count, 1);
    EXPECT_NEAR(b.points[0].x, 83.0f, 1e-4f);
}

// One event of full strength at (x, 64) whose wheel the ground pushed toward -x: it digs there
// and deposits the earth 2 ft away along +x, where the wheel threw it.
ErosionEvent full_event(float x) { return ErosionEvent{x, 64, -1, 0, 15}; }

void apply_events(HeightField& hf, const std::vector<ErosionEvent>& events, float rate) {
    ErosionQueue queue;
    queue.ring.resize(kErosionQueueEvents);
    for (const ErosionEvent& e : events) queue.ring[size_t(queue.count++)] = e;
    for (int tic = 0; queue.count > 0; ++tic) apply_erosion(queue, hf, rate, nullptr, tic);
}

TEST(ApplyErosion, DigsAndDepositsWithinTheTileLimits) {
    const float rate = 100.0f;
    {
        SCOPED_TRACE("a plain event digs a rut and piles the earth behind it");
        HeightField hf = flat_field();
        double before = height_sum(hf);
        apply_events(hf, {full_event(64)}, rate);
        EXPECT_LT(vertex_height(hf, 64, 64), 10.0f);
        EXPECT_GT(vertex_height(hf, 66, 64), 10.0f);
        EXPECT_LT(vertex_height(hf, 62, 64), 10.0f);
        EXPECT_NEAR(height_sum(hf), before, 1e-3);
        EXPECT_EQ(hf.deform_count, 3u);  // two digs and a deposit
        EXPECT_LE(hf.ground_dirty.x0, 60);
        EXPECT_GE(hf.ground_dirty.x1, 67);
    }
    struct Case {
        const char* what;
        ErosionEvent event;
        float deposit_rise;  // height added where the deposit would go
        float already_dug;   // depth below the loaded surface at the event
    };
    const Case unchanged[] = {
        {"no direction", {64, 64, 0, 0, 15}, 0, 0},
        {"deposit point 1.5 above", full_event(64), 1.5f, 0},
        {"deposit point 1.5 below", full_event(64), -1.5f, 0},
        {"already 1 below the surface as loaded", full_event(64), 0, 1},
    };
    for (const Case& c : unchanged) {
        SCOPED_TRACE(c.what);
        HeightField hf = flat_field();
        for (int j = 0; j < hf.n; ++j)
            for (int i = 0; i < hf.n; ++i) {
                float& h = hf.heights[size_t(j * hf.n + i)];
                if (i >= 66) h += c.deposit_rise;
                h -= c.already_dug;
            }
        std::vector<float> before = hf.heights;
        apply_events(hf, {c.event}, rate);
        EXPECT_TRUE(hf.heights == before);
    }
}

TEST(ApplyErosion, DigThenDepositKeepsTheGround) {
    HeightField hf = flat_field();
    double before = height_sum(hf);
    float dug = dig_terrain(hf, 50.3f, 61.7f, 4.0f, -0.75f);
    EXPECT_LT(dug, -1.0f);
    EXPECT_EQ(hf.deform_count, 1u);
    deposit_terrain(hf, 47.9f, 60.2f, 4.0f, -dug);
    EXPECT_EQ(hf.deform_count, 2u);
    EXPECT_NEAR(height_sum(hf), before, 1e-3);
    EXPECT_NE(vertex_height(hf, 50, 62), 10.0f);

    // An amount of 0 does nothing at all; under the edit lock the ground stays as it is.
    HeightField locked = flat_field();
    EXPECT_EQ(dig_terrain(locked, 50, 50, 4, 0), 0.0f);
    EXPECT_EQ(locked.deform_count, 0u);
    locked.edit_lock = true;
    dig_terrain(locked, 50, 50, 4, -1);
    deposit_terrain(locked, 50, 50, 4, 1);
    EXPECT_EQ(height_sum(locked), height_sum(flat_field()));

    // apply_erosion lifts the lock for itself and puts it back.
    apply_events(locked, {full_event(64)}, 100.0f);
    EXPECT_LT(vertex_height(locked, 64, 64), 10.0f);
    EXPECT_TRUE(locked.edit_lock);

    // At the corner of the grid the part of the bump outside is counted but writes nothing.
    HeightField corner = flat_field();
    float total = dig_terrain(corner, 0, 0, 4, -1);
    EXPECT_NEAR(total, dig_terrain(hf, 64, 64, 4, -1), 1e-5f);
    EXPECT_LT(vertex_height(corner, 0, 0), 10.0f);
}

TEST(ApplyErosion, BudgetGrowsWithTheBacklog) {
    struct Case {
        int queued, applied;
    };
    for (Case c : {Case{3, 3}, Case{10, 4}, Case{511, 4}, Case{512, 5}, Case{8191, 19},
                   Case{8256, 21}, Case{40000, 78 + 4 + 497}}) {
        HeightField hf = flat_field();
        ErosionQueue queue;
        queue.ring.resize(kErosionQueueEvents);
        queue.count = c.queued;  // events without a direction: consumed, nothing dug
        apply_erosion(queue, hf, 1.0f, nullptr, 1);
        EXPECT_EQ(c.queued - queue.count, c.applied) << c.queued;
    }
}

TEST(ApplyErosion, EventsNearTheLocalRiderWaitAtMost256Tics) {
    HeightField hf = flat_field();
    ErosionQueue queue;
    queue.ring.resize(kErosionQueueEvents);
    queue.ring[0] = full_event(64);
    queue.count = 1;
    const Vec3 near_rider{60, 10, 64};  // 4 ft away
    const Vec3 far_rider{100, 10, 64};

    apply_erosion(queue, hf, 100, &near_rider, 1000);
    EXPECT_EQ(queue.count, 1);
    apply_erosion(queue, hf, 100, &near_rider, 1256);  // the deadline is tic 1256
    EXPECT_EQ(queue.count, 1);
    apply_erosion(queue, hf, 100, &near_rider, 1257);
    EXPECT_EQ(queue.count, 0) << "applied even though the rider is still near";

    // A rider who moves away releases the event at once.
    queue.read = 0;
    queue.ring[0] = full_event(64);
    queue.count = 1;
    apply_erosion(queue, hf, 100, &near_rider, 2000);
    EXPECT_EQ(queue.count, 1);
    apply_erosion(queue, hf, 100, &far_rider, 2001);
    EXPECT_EQ(queue.count, 0);
    EXPECT_FALSE(queue.holding);
}

// Packets from two wheels wandering over a field with two surface types and some relief.
std::vector<ErosionPacket> wandering_packets(const HeightField& hf) {
    std::vector<ErosionPacket> sent;
    RutBuilder wheels[2];
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-1.0f, 1.0f);
    float x[2] = {20, 100}, z[2] = {30, 90}, heading[2] = {0.3f, 2.5f};
    for (int tic = 0; tic < 3000; ++tic) {
        for (int w = 0; w < 2; ++w) {
            heading[w] += 0.02f * jitter(random);
            float speed = 12.0f + 10.0f * jitter(random);
            x[w] = std::fmod(x[w] + std::cos(heading[w]) * speed / 128.0f + 128.0f, 128.0f);
            z[w] = std::fmod(z[w] + std::sin(heading[w]) * speed / 128.0f + 128.0f, 128.0f);
            WheelErosionInput in;
            in.depth = (tic / 200) % 4 == 3 ? 0 : 0.05;  // now and then in the air
            in.point = {x[w], 0, z[w]};
            in.velocity = {std::cos(heading[w]) * speed, 0, std::sin(heading[w]) * speed};
            in.force = {-std::cos(heading[w]) * 150 + 60 * jitter(random), 400,
                        -std::sin(heading[w]) * 150 + 60 * jitter(random)};
            in.contact_velocity = {2.0 * jitter(random), 0, 0};
            erosion_sample(wheels[w], in, w == 0, hf, tic, sent);
        }
    }
    return sent;
}

HeightField rough_field() {
    HeightField hf;
    init_height_field(hf, 6, 1.0f, 0.0f, 0.0f);
    for (int j = 0; j < hf.n; ++j)
        for (int i = 0; i < hf.n; ++i)
            hf.heights[size_t(j * hf.n + i)] = 0.4f * std::sin(0.2f * float(i)) * float(j % 7);
    hf.tiles.resize(2);
    hf.tiles[1].erosion.depth = 2.0f;
    hf.tiles[1].erosion.downhill_scale = 0.5f;
    for (int j = 0; j < hf.m; ++j)
        for (int i = 0; i < hf.m; ++i) hf.tile_map[size_t(j * hf.m + i)] = uint8_t((i / 8 + j / 8) % 2);
    finish_height_field(hf);
    return hf;
}

TEST(ApplyErosion, SamePacketsGiveTheSameGroundWhateverTheTiming) {
    HeightField source = rough_field();
    std::vector<ErosionPacket> packets = wandering_packets(source);
    ASSERT_GT(packets.size(), 10u);
    const float rate = 3.0f;

    // All packets at once, nothing held back.
    HeightField a = rough_field();
    ErosionQueue qa;
    for (const ErosionPacket& p : packets) decode_erosion_packet(qa, p.bytes, p.length, a.extent);
    int tic = 0;
    for (; qa.count > 0; ++tic) apply_erosion(qa, a, rate, nullptr, tic);

    // One packet every few tics, so the budgets differ, and a rider circling the field who
    // holds back the events near it.
    HeightField b = rough_field();
    ErosionQueue qb;
    size_t next = 0;
    for (tic = 0; next < packets.size() || qb.count > 0; ++tic) {
        if (tic % 3 == 0 && next < packets.size()) {
            decode_erosion_packet(qb, packets[next].bytes, packets[next].length, b.extent);
            ++next;
        }
        Vec3 rider{64 + 40 * std::cos(0.01 * tic), 0, 64 + 40 * std::sin(0.01 * tic)};
        apply_erosion(qb, b, rate, &rider, tic);
    }

    ASSERT_EQ(a.heights.size(), b.heights.size());
    EXPECT_EQ(memcmp(a.heights.data(), b.heights.data(), a.heights.size() * sizeof(float)), 0);
    EXPECT_NE(a.heights, source.heights) << "the packets dug something";
    EXPECT_EQ(a.deform_count, b.deform_count);
}

}  // namespace

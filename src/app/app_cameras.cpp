/*
 * Works out, once per tic, where each camera looks and how it moves, then hands the main loop a
 * Camera for the current view mode. aim_camera is the shared steering core: it keeps a yaw and
 * pitch with their own rates and limits how fast those rates change, so a camera turns smoothly
 * whether it is following a target or being steered by the axes. track_camera_tic runs it on
 * either the chosen track camera or the free camera, and also picks track cameras by timing gate
 * and flies the free camera. view_camera then reads the stored angles back, or builds an orbit or
 * first-person view straight from the rider's bodies.
 */
#include "app/app_cameras.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/main_loop.h"
#include "core/math.h"
#include "core/tic.h"

// Each grid point within a radius of kRadius gets weight 1, and the weight falls off linearly to 0
// over one further grid spacing, so heights fade in and out as the point moves. For example, with
// spacing 5 a point at distance 12 has weight (15 - 12) / 5 = 0.6. An empty or invalid field, or a
// non-finite position, gives 0.
float smoothed_terrain_height(const HeightField& hf, float x, float z) {
    constexpr float kRadius = 10;
    if (hf.n <= 0 || !(hf.spacing > 0) || !std::isfinite(x) || !std::isfinite(z)) return 0;
    const float d = hf.spacing;
    auto grid = [&](float c, bool up) {
        // Rounding outward and clamping to the grid keeps every node of the disc inside the loops,
        // and keeps the indices in range for points off the field.
        const float g = (up ? std::ceil((c + kRadius) / d) : std::floor((c - kRadius) / d));
        return int(clamp(g, 0.0f, float(hf.n - 1)));
    };
    const int i0 = grid(x, false), i1 = grid(x, true), j0 = grid(z, false), j1 = grid(z, true);
    // Sums are kept in double so that large boxes of heights add up without losing precision.
    double sum = 0, weights = 0;
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const float dx = float(i) * d - x, dz = float(j) * d - z;
            const float r = std::sqrt(dx * dx + dz * dz);
            const float w = r < kRadius ? 1.0f : r < kRadius + d ? (kRadius + d - r) / d : 0.0f;
            sum += double(w) * hf.heights[size_t(j) * size_t(hf.n) + size_t(i)];
            weights += w;
        }
    if (weights > 0) return float(sum / weights);
    // When no node carries any weight, for instance when a point far outside the field clamps to
    // distant edge nodes, the height of the box's first corner is used instead.
    return hf.heights[size_t(j0) * size_t(hf.n) + size_t(i0)];
}

namespace {

constexpr float kTwoPi = float(2 * kPi);

// Brings an angle into the range -pi to pi. A non-finite angle returns 0, because subtracting 2 pi
// from infinity never reaches the range and the loops would never end.
float wrap_angle(float a) {
    if (!std::isfinite(a)) return 0;
    while (a > kPiF) a -= kTwoPi;
    while (a < -kPiF) a += kTwoPi;
    return a;
}

// The yaw and pitch that look from `from` along `d`, as yaw_pitch_matrix takes them.
void direction_angles(const float d[3], float& yaw, float& pitch) {
    // A yaw of 0 looks along +z, and a positive pitch looks up. This is the same convention as the
    // free camera's flight direction in track_camera_tic.
    yaw = std::atan2(d[0], d[2]);
    pitch = std::atan2(d[1], std::sqrt(d[0] * d[0] + d[2] * d[2]));
}

// Moves value toward wanted by at most step per call, and never overshoots.
float approach(float value, float wanted, float step) {
    return value + clamp(wanted - value, -step, step);
}

// Wanted rate: the error's own rate plus the target's when it turns the same way.
float wanted_rate(float error_rate, float target_rate, float error) {
    // A target turning against the error is ignored. The camera then closes the gap at the error's
    // own rate instead of being pulled away from it.
    return error_rate + ((target_rate > 0) == (error > 0) ? target_rate : 0.0f);
}

// The viewed rider, when it has bodies to look at.
Rider* viewed(App& app) {
    // Returns null unless both the frame body and the rider body exist, so callers can read both
    // without checking again.
    const int slot = app.loop.viewed_slot;
    Rider* rider = slot >= 0 && slot < kRiderSlots ? app.race->slots[size_t(slot)].rider : nullptr;
    return rider && rider->bodies[BodyFrame] && rider->bodies[BodyRider] ? rider : nullptr;
}

void body_position(const Rider& rider, int body, float out[3]) {
    const double* p = dBodyGetPosition(rider.bodies[body]);
    for (int c = 0; c < 3; ++c) out[c] = float(p[c]);
}

}  // namespace

// Rates may change by at most pi per second per second, so turning always speeds up and slows down
// smoothly. In auto aim the target's direction now and one tic ahead, from its velocity, gives the
// target's own angular rates, each limited to 2 pi per second.
void aim_camera(float& yaw, float& pitch, float& yaw_rate, float& pitch_rate, float& fov, float framing_size,
                const float position[3], const float target[3], const float velocity[3], bool auto_aim,
                bool just_chosen, float steer, float shift) {
    const float max_step = float(kPi * kTicSeconds);
    float wanted_yaw_rate, wanted_pitch_rate;
    const float to[3] = {target[0] - position[0], target[1] - position[1], target[2] - position[2]};
    if (auto_aim) {
        const float ahead[3] = {to[0] + velocity[0] * float(kTicSeconds), to[1] + velocity[1] * float(kTicSeconds),
                                to[2] + velocity[2] * float(kTicSeconds)};
        float yaw_now, pitch_now, yaw_next, pitch_next;
        direction_angles(to, yaw_now, pitch_now);
        direction_angles(ahead, yaw_next, pitch_next);
        const float limit = kTwoPi;
        const float target_yaw_rate = clamp(wrap_angle(yaw_next - yaw_now) / float(kTicSeconds), -limit, limit);
        const float target_pitch_rate = clamp((pitch_next - pitch_now) / float(kTicSeconds), -limit, limit);
        // A newly chosen camera snaps onto the target. The errors below are then zero and the
        // rates are set outright, so the camera does not swing in from its old aim.
        if (just_chosen) {
            yaw = yaw_now;
            pitch = pitch_now;
        }
        const float yaw_error = wrap_angle(yaw_now - yaw), pitch_error = pitch_now - pitch;
        // Yaw error is clamped to a quarter turn either way before it becomes a rate. Pitch error
        // turns into a rate in proportion to its size.
        wanted_yaw_rate = wanted_rate(clamp(yaw_error, -kPiF / 2, kPiF / 2), target_yaw_rate, yaw_error);
        wanted_pitch_rate = wanted_rate(0.785398f * pitch_error, target_pitch_rate, pitch_error);
        if (just_chosen) {
            yaw_rate = wanted_yaw_rate;
            pitch_rate = wanted_pitch_rate;
        }
    } else {
        // Without auto aim the steer and shift axes set the wanted rates directly.
        wanted_yaw_rate = steer * 1.1780972f;
        wanted_pitch_rate = shift * kPiF / 4;
    }
    yaw_rate = approach(yaw_rate, wanted_yaw_rate, max_step);
    pitch_rate = approach(pitch_rate, wanted_pitch_rate, max_step);
    yaw = wrap_angle(yaw + yaw_rate * float(kTicSeconds));
    // Pitch stops at straight up or straight down, while yaw wraps around.
    pitch = clamp(pitch + pitch_rate * float(kTicSeconds), -kPiF / 2, kPiF / 2);
    // Only track cameras pass a positive framing_size, so the free camera's fov is never changed
    // here. The wanted fov grows as the target comes closer, and the step is the gap times 2 plus
    // 1 per second, so large gaps close quickly.
    if (framing_size > 0) {
        const float distance = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
        const float wanted = std::atan2(framing_size, distance) * 114.59156f;
        fov = approach(fov, wanted, (std::fabs(wanted - fov) * 2 + 1) * float(kTicSeconds));
    }
}

void track_camera_tic(App& app) {
    ViewCameras& v = app.cameras;
    const ControlAxes& axes = app.loop.axes;
    const bool sit_down = axes[AxisSitDab] > 0.5f;
    // The view toggles on the rising edge of the sit/dab axis, so holding the axis down toggles it
    // only once.
    if (sit_down && !v.sit_was_down) v.auto_camera = !v.auto_camera;
    v.sit_was_down = sit_down;

    Rider* rider = viewed(app);
    // The timed rider only needs to exist, not to have bodies, because choosing a camera uses its
    // gate count alone.
    const Rider* timed = app.race->slots[size_t(app.loop.viewed_slot)].rider;
    std::vector<TrackCameraEntry>& cameras = app.track.cameras.cameras;
    if (v.auto_camera && timed && app.track.gates.gates_per_lap > 0) {
        const int gate = gate_of(app.track.gates, timed->gates_passed);
        const int chosen = gate >= 0 && gate < kGateCameraEntries ? app.track.cameras.gate_camera[size_t(gate)] : -1;
        // The gate table only switches between track cameras. While the free camera is chosen
        // (index -1) the automatic choice leaves it alone.
        if (chosen >= 0 && chosen < int(cameras.size()) && v.camera_index >= 0 && chosen != v.camera_index) {
            v.camera_index = chosen;
            v.just_chosen = true;
        }
    }
    float target[3] = {0, 0, 0}, velocity[3] = {0, 0, 0};
    if (rider) {
        body_position(*rider, BodyRider, target);
        const double* vel = dBodyGetLinearVel(rider->bodies[BodyRider]);
        // While paused the velocity stays zero, so auto aim predicts no motion and the camera
        // settles on the target.
        if (!app.loop.paused)
            for (int c = 0; c < 3; ++c) velocity[c] = float(vel[c]);
    }
    const float steer = axes[AxisSteer], shift = axes[AxisShift];
    if (v.camera_index >= 0 && v.camera_index < int(cameras.size())) {
        TrackCameraEntry& c = cameras[size_t(v.camera_index)];
        // In auto mode with no rider, a track camera holds still rather than aiming at the origin.
        if (rider || !v.auto_camera)
            aim_camera(c.yaw, c.pitch, c.yaw_rate, c.pitch_rate, c.fov, c.framing_size, c.position, target,
                       velocity, v.auto_camera && rider, v.just_chosen, steer, shift);
    } else {
        FreeCamera& f = v.free_camera;
        aim_camera(f.yaw, f.pitch, f.yaw_rate, f.pitch_rate, f.fov, 0, f.position, target, velocity,
                   v.auto_camera && rider, v.just_chosen, steer, shift);
    }
    // just_chosen lasts only for the tic in which it is used.
    v.just_chosen = false;

    // The free camera flies along its view under the throttle and the front brake.
    float& speed = v.free_camera_speed;
    const float step = 80 * float(kTicSeconds);
    // Each tic the throttle adds 80 per second and the decay below takes away 60, so holding the
    // throttle gains a net 20 per second up to 100. For example, 50 tics at 1/50 s each reach 20.
    // The brake works the same way toward -100.
    if (axes[AxisThrottle] > 0.5f) speed = std::min(speed + step, 100.0f);
    if (axes[AxisFrontBrake] > 0.5f) speed = std::max(speed - step, -100.0f);
    speed = approach(speed, 0, 60 * float(kTicSeconds));
    if (std::fabs(speed) > 0.0001f) {
        FreeCamera& f = v.free_camera;
        const float d[3] = {std::cos(f.pitch) * std::sin(f.yaw), std::sin(f.pitch), std::cos(f.pitch) * std::cos(f.yaw)};
        for (int c = 0; c < 3; ++c) f.position[c] += speed * float(kTicSeconds) * d[c];
        // With a track loaded, the free camera is kept at least 2 above the smoothed ground.
        if (app.track.loaded)
            f.position[1] = std::max(f.position[1],
                                     smoothed_terrain_height(app.track.hf, f.position[0], f.position[2]) + 2);
    }
}

// Digit 0 gives index -1, the free camera. A digit larger than the number of cameras picks the
// last camera: with 3 cameras, digit 7 gives index 2. With no cameras every digit gives -1.
void choose_track_camera(App& app, int digit) {
    const int count = int(app.track.cameras.cameras.size());
    app.cameras.camera_index = std::min(digit, count) - 1;
    app.cameras.just_chosen = true;
}

void place_cameras_after_reset(App& app) {
    ViewCameras& v = app.cameras;
    v.just_chosen = true;
    v.free_camera_speed = 0;
    // An index past the end falls back to the free camera, but a track that has cameras then takes
    // its first one. So after a reset the free camera stays chosen only when it was already chosen
    // or the track has no cameras.
    if (v.camera_index >= int(app.track.cameras.cameras.size())) v.camera_index = -1;
    if (v.camera_index < 0 && !app.track.cameras.cameras.empty()) v.camera_index = 0;
    if (Rider* rider = viewed(app)) {
        body_position(*rider, BodyFrame, v.free_camera.position);
        v.free_camera.position[1] += 5;
    }
}

namespace {

// Behind the rider along its way (riding), or around it at the orbit angle (watching).
bool orbit_camera(App& app, Camera& camera, float velocity[3]) {
    Rider* rider = viewed(app);
    if (!rider) return false;
    const double* p = dBodyGetPosition(rider->bodies[BodyRider]);
    const double* r = dBodyGetRotation(rider->bodies[BodyRider]);
    // startup_options.chase_center is an offset in the rider body's own frame, rotated into world
    // space before it is added.
    const Vec3 target = to_vec3(p) + rotate(r, to_vec3(startup_options.chase_center));
    const LoopState& loop = app.loop;
    Vec3 direction;
    double distance, height;
    const double* v = dBodyGetLinearVel(rider->bodies[BodyFrame]);
    if (loop.riding_locally) {
        const double* frame = dBodyGetRotation(rider->bodies[BodyFrame]);
        const Vec3 forward = -column(frame, 2);
        const Vec3 travel{v[0], 0, v[2]};
        const double s = length(travel);
        // Below speed 10, or with the rigid camera setting, the camera follows the frame's facing.
        // From 30 up it follows the ground track. Between the two it blends linearly: at 20, t =
        // 0.5.
        if (settings.rigid_camera.index == 1 || s <= 10) direction = forward;
        else if (s >= 30) direction = travel;
        else {
            const double t = clamp01((s - 10) * 0.05);
            direction = forward + (normalize_or(travel, forward) - forward) * t;
        }
        // Flattening the direction keeps the eye level with the target before the height is
        // applied.
        direction.y = 0;
        distance = settings.third_person_distance.value;
        height = settings.third_person_height.value;
    } else {
        direction = Vec3{std::sin(loop.orbit_angle), 0, std::cos(loop.orbit_angle)};
        distance = loop.orbit_distance;
        height = loop.orbit_height;
    }
    // A zero direction falls back to looking along -z.
    const Vec3 eye = target - normalize_or(direction, Vec3{0, 0, -1}) * distance;
    const float ground = smoothed_terrain_height(app.track.hf, float(eye.x), float(eye.z));
    camera.position[0] = float(eye.x);
    // The eye stays at least 5 above the smoothed ground under it, even if the height setting is
    // lower.
    camera.position[1] = std::max(ground + 5, float(target.y + height));
    camera.position[2] = float(eye.z);
    const float at[3] = {float(target.x), float(target.y), float(target.z)};
    look_at_matrix(camera.position, at, camera.matrix);
    camera.fov = float(settings.fov.value);
    for (int c = 0; c < 3; ++c) velocity[c] = float(v[c]);
    return true;
}

bool rider_view_camera(App& app, Camera& camera, float velocity[3]) {
    Rider* rider = viewed(app);
    if (!rider) return false;
    dBodyID body = rider->bodies[BodyRider];
    first_person_camera(dBodyGetPosition(body), dBodyGetRotation(body), float(settings.first_person_height.value),
                        float(settings.first_person_angle.value), camera);
    camera.fov = float(settings.fov.value);
    // Records the viewed slot on the camera, so the first-person view is tied to that rider.
    camera.first_person_slot = app.loop.viewed_slot;
    const double* v = dBodyGetLinearVel(body);
    for (int c = 0; c < 3; ++c) velocity[c] = float(v[c]);
    return true;
}

bool key_frames_shown(const App& app) { return app.console.keycam && !app.console.keys.empty(); }

bool track_view_camera(App& app, Camera& camera, float velocity[3]) {
    ViewCameras& v = app.cameras;
    // Track, free and key-frame cameras report zero listener velocity.
    std::fill(velocity, velocity + 3, 0.0f);
    // Key frames take precedence only when key_frame_camera produces a view for the current tic.
    // Otherwise the track or free camera is used.
    if (key_frames_shown(app) && key_frame_camera(app.console.keys, app.race->tic, camera)) return true;
    const std::vector<TrackCameraEntry>& cameras = app.track.cameras.cameras;
    if (v.camera_index >= 0 && v.camera_index < int(cameras.size())) {
        const TrackCameraEntry& c = cameras[size_t(v.camera_index)];
        std::memcpy(camera.position, c.position, sizeof camera.position);
        yaw_pitch_matrix(c.yaw, c.pitch, camera.matrix);
        camera.fov = c.fov;
    } else {
        const FreeCamera& f = v.free_camera;
        std::memcpy(camera.position, f.position, sizeof camera.position);
        yaw_pitch_matrix(f.yaw, f.pitch, camera.matrix);
        camera.fov = float(settings.fov.value);
    }
    return true;
}

}  // namespace

// Checks the same index range that track_view_camera uses, so this is true exactly when that
// function draws a track camera and not the free or key-frame camera.
bool track_camera_shown(const App& app) {
    return app.loop.view_mode == ViewMode::TrackCamera && !key_frames_shown(app) &&
           app.cameras.camera_index >= 0 &&
           app.cameras.camera_index < int(app.track.cameras.cameras.size());
}

bool view_camera(App& app, Camera& camera, float velocity[3]) {
    // Without a loaded track no mode produces a camera. The editor uses the orbit camera, and the
    // front end produces none.
    if (!app.track.loaded) return false;
    switch (app.loop.view_mode) {
        case ViewMode::RiderView: return rider_view_camera(app, camera, velocity);
        case ViewMode::OrbitCamera: return orbit_camera(app, camera, velocity);
        case ViewMode::TrackCamera: return track_view_camera(app, camera, velocity);
        case ViewMode::Editor: return orbit_camera(app, camera, velocity);
        case ViewMode::FrontEnd: return false;
    }
    return false;
}

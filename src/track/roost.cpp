#include "track/roost.h"

#include <algorithm>
#include <cmath>

#include "core/math.h"
#include "core/tic.h"
#include "track/height_field.h"

namespace {

constexpr float kGravity = 32.0f;                 // ft/s^2, down
constexpr double kRollingSpread = 0.049087387;    // pi/64: a tyre that does not spin sprays little
constexpr double kHalfSqrt2 = 0.70710678;

// Uniform in [0, 1) from the low 24 or 31 bits of the next draw.
double u24(RaceRandom& random) { return race_random_unit(random); }
double u31(RaceRandom& random) {
    return double(race_random_next(random) & 0x7FFFFFFF) * (1.0 / 2147483648.0);
}

// Three draws, x then y then z, each uniform in [-0.5, 0.5).
Vec3 jitter(RaceRandom& random) {
    const double x = u24(random) - 0.5;
    const double y = u24(random) - 0.5;
    const double z = u24(random) - 0.5;
    return {x, y, z};
}

void store(float out[3], Vec3 v) {
    out[0] = float(v.x);
    out[1] = float(v.y);
    out[2] = float(v.z);
}

Billboard* billboard_of(BillboardTable& table, int32_t index) {
    if (index < 0 || size_t(index) >= table.billboards.size()) return nullptr;
    return &table.billboards[size_t(index)];
}

// The whole part of `count`, plus one with the probability of its fraction, at most `budget`.
// The draw is taken only when the fraction can matter.
int particle_count(float count, int budget, RaceRandom& random) {
    if (!(count > 0)) return 0;
    const double whole = std::floor(double(count));
    const double fraction = double(count) - whole;
    double n = whole;
    if (fraction > 0 && u31(random) < fraction) n += 1;
    return n < double(budget) ? int(n) : budget;
}

// Water thrown to both sides of a tyre moving through it, half up and half sideways, as fast as
// the wheel moves over the ground; successive particles alternate sides.
void throw_splash(RoostWorld world, RaceRandom& random, const WheelContact& wheel,
                  const RoostParams& set, int n, int32_t tic) {
    const Vec3 v = to_vec3(dBodyGetLinearVel(wheel.body));
    const Vec3 normal = wheel.normal;
    const Vec3 w = v - normal * dot(v, normal);
    const double s = length(w);
    const Vec3 across = s > 0 ? cross(normal, w * (1.0 / s)) : Vec3{};
    const Vec3 d0 = (normal + across) * (kHalfSqrt2 * s);
    const Vec3 d1 = (normal - across) * (kHalfSqrt2 * s);
    for (int j = 0; j < n; ++j) {
        const Vec3 d = ((j ^ tic) & 1) == 0 ? d0 : d1;
        const Vec3 position = wheel.point + d * (kTicSeconds * j / n);
        const Vec3 spread = jitter(random);
        const double scale = set.vscale * u31(random);
        spawn_particle(world.pool, world.billboards, position, (d + spread * set.randomize) * scale,
                       set);
    }
}

// Dirt thrown off the tyre by its spin: a wheel that spins backwards over the ground throws from
// an arc round the tyre that narrows as the spin grows; one that slides without spinning throws
// from a sliver at the contact. Each particle leaves the tyre with the tyre's own velocity there.
void throw_roost(RoostWorld world, RaceRandom& random, const WheelContact& wheel,
                 const RoostParams& set, int n, float angle_limit) {
    const double threshold = set.slip_threshold;
    if (threshold * threshold > dot(wheel.velocity, wheel.velocity)) return;
    const dBodyID body = wheel.body;
    const Vec3 centre = to_vec3(dBodyGetPosition(body));
    const Vec3 axle = column(dBodyGetRotation(body), 0);
    const Vec3 spin = to_vec3(dBodyGetAngularVel(body));
    double spread = kRollingSpread;
    if (dot(wheel.velocity, to_vec3(dBodyGetLinearVel(body))) < 0) {
        const double slow2 = double(set.slow_speed) * set.slow_speed;
        const double fast2 = double(set.fast_speed) * set.fast_speed;
        const double f = clamp01((dot(spin, spin) - slow2) / (fast2 - slow2));
        spread = std::min(double(angle_limit), set.slow_angle + f * (set.fast_angle - set.slow_angle));
    }
    const Vec3 r = wheel.point - centre;
    const Vec3 r_across = cross(r, axle);
    const double along = dot(axle, r);
    for (int j = 0; j < n; ++j) {
        const double theta = spread * u24(random);
        const double c = std::cos(theta), s = std::sin(theta);
        const Vec3 p = centre + r * c + axle * (along * (1 - c)) + r_across * s;
        dVector3 at;
        dBodyGetPointVel(body, p.x, p.y, p.z, at);
        const Vec3 velocity = to_vec3(at);
        const Vec3 position = p + velocity * (kTicSeconds * j / n);
        const Vec3 spread_v = jitter(random);
        spawn_particle(world.pool, world.billboards, position,
                       (velocity + spread_v * set.randomize) * set.vscale, set);
    }
}

}  // namespace

void reset_roost(RoostPool& pool, BillboardTable& billboards) {
    for (int32_t i = 0; i < kRoostParticles; ++i) {
        RoostParticle& p = pool.particles[size_t(i)];
        p = RoostParticle{};
        p.billboard = i;
        p.next = i + 1 < kRoostParticles ? i + 1 : kNoParticle;
        if (Billboard* b = billboard_of(billboards, i)) b->texture = 0;
    }
    pool.free_head = 0;
    pool.active_head = kNoParticle;
    pool.active_count = 0;
}

int roost_budget(int frequency, RaceRandom& random) {
    if (frequency <= 0) return 0;
    int budget = frequency / 100;
    const int rest = frequency % 100;
    if (rest != 0 && int(race_random_next(random) % 100) < rest) ++budget;
    return budget;
}

void emit_wheel_roost(RoostWorld world, RaceRandom& random, const WheelContact& wheel, int budget,
                      float angle_limit, int32_t tic) {
    if (!(wheel.depth > 0) || budget <= 0 || !wheel.body) return;
    const HeightField& ground = world.ground;
    const size_t tile = size_t(tile_index_at(ground, float(wheel.point.x), float(wheel.point.z)));
    if (tile >= ground.tiles.size()) return;
    // The sets are used in order up to the first unused one: a tile whose first set is unused
    // throws nothing at all.
    for (const RoostParams& set : ground.tiles[tile].roost) {
        if (set.kind != RoostKind::Roost && set.kind != RoostKind::Splash) break;
        const int n = particle_count(set.count, budget, random);
        if (n <= 0) continue;
        if (set.kind == RoostKind::Splash)
            throw_splash(world, random, wheel, set, n, tic);
        else
            throw_roost(world, random, wheel, set, n, angle_limit);
    }
}

bool spawn_particle(RoostPool& pool, BillboardTable& billboards, Vec3 position, Vec3 velocity,
                    const RoostParams& set) {
    // A particle with a bad number in its motion would never land and hold its place for good.
    if (pool.free_head == kNoParticle || !is_finite(position) || !is_finite(velocity)) return false;
    const int32_t index = pool.free_head;
    RoostParticle& p = pool.particles[size_t(index)];
    pool.free_head = p.next;
    store(p.position, position);
    store(p.velocity, velocity);
    p.grow = set.grow;
    p.drag = set.drag;
    for (int c = 0; c < 4; ++c) p.fade[c] = set.fade[c];
    if (Billboard* b = billboard_of(billboards, p.billboard)) {
        b->x = p.position[0];
        b->y = p.position[1];
        b->z = p.position[2];
        b->height = set.size;
        b->texture = set.texture;
        for (int c = 0; c < 4; ++c) b->colour[c] = set.colour[c];
    }
    p.next = pool.active_head;
    pool.active_head = index;
    ++pool.active_count;
    return true;
}

void advance_roost(RoostWorld world) {
    RoostPool& pool = world.pool;
    constexpr float dt = float(kTicSeconds);
    int32_t previous = kNoParticle;
    for (int32_t index = pool.active_head; index != kNoParticle;) {
        RoostParticle& p = pool.particles[size_t(index)];
        const int32_t next = p.next;
        for (int k = 0; k < 3; ++k) p.position[k] += p.velocity[k] * dt;
        for (int k = 0; k < 3; ++k) p.velocity[k] -= p.velocity[k] * (dt * p.drag);
        p.velocity[1] -= kGravity * dt;

        Billboard* b = billboard_of(world.billboards, p.billboard);
        if (b) {
            b->x = p.position[0];
            b->y = p.position[1];
            b->z = p.position[2];
            b->height += dt * p.grow;
            for (int c = 0; c < 4; ++c)
                b->colour[c] = uint8_t(clamp(int(b->colour[c]) + p.fade[c], 0, 255));
        }
        // Only a falling particle lands: one thrown up from under the ground's surface (the
        // tyre sits in it) flies out first.
        if (p.velocity[1] < 0 && elevation_at(world.ground, p.position[0], p.position[2]) > p.position[1]) {
            if (b) b->texture = 0;
            if (previous == kNoParticle)
                pool.active_head = next;
            else
                pool.particles[size_t(previous)].next = next;
            p.next = pool.free_head;
            pool.free_head = index;
            --pool.active_count;
        } else {
            previous = index;
        }
        index = next;
    }
}

#include "bike/rider_contacts.h"

#include <algorithm>
#include <cmath>

#include "bike/rider_assembly.h"
#include "core/tic.h"
#include "platform/log.h"

namespace {

constexpr double kMaxSpringForce = 2500;  // lbf, of one sphere pair's spring
constexpr double kMaxPairForce = 1000;    // lbf, of one sphere pair in force mode
constexpr double kStaticCrashSpeed = 20;  // ft/s of the rider body into a statue
constexpr double kUpsideDownCrashSpeed = 5;
constexpr double kStatueReach = 6;        // ft round the frame
// More than the rounding of a shape's float bounding radius and of its rotation (ft).
constexpr double kReachMargin = 1.0 / 1024;

// The order in which one rider's parts meet: tyres first.
constexpr RiderBody kPartOrder[] = {BodyFrontWheel, BodyRearWheel, BodyFrame, BodyUpperFork,
                                    BodyLowerFork,  BodySwingarm,  BodyRider};
constexpr RiderBody kWheelBodies[kRiderWheelCount] = {BodyFrontWheel, BodyRearWheel};
constexpr RiderBody kShapeParts[] = {BodyFrame, BodyUpperFork, BodyLowerFork, BodySwingarm,
                                     BodyRider};

// Online, the local rider's back meets a remote rider's front only as a test.
constexpr uint32_t kBackParts = part_bit(BodyRearWheel) | part_bit(BodyFrame) |
                                part_bit(BodySwingarm) | part_bit(BodyRider);
constexpr uint32_t kFrontParts =
    part_bit(BodyFrontWheel) | part_bit(BodyUpperFork) | part_bit(BodyLowerFork);

bool simulated(dBodyID body) { return body && dBodyIsEnabled(body); }

double squared_speed(dBodyID body) {
    Vec3 v = to_vec3(dBodyGetLinearVel(body));
    return dot(v, v);
}

// One sphere of a shape in the world, with the spring that acts where it meets another.
struct ContactSphere {
    Vec3 centre;
    double radius, friction, stiffness, damping;
    dBodyID body;  // null: the static world
};

ContactSphere sphere_of(const PlacedShape& shape, const ShapePrimitive& p) {
    return {shape.position + rotate(shape.rotation, to_vec3(p.centre)),
            p.radius, p.friction, p.stiffness, p.damping, shape.body};
}

struct SphereTouch {
    bool touching = false;
    bool pushed = false;  // the pair had a direction to push along (the fields below are set)
    Vec3 point, normal;   // normal from the first sphere toward the second
    double depth = 0;
};

// One pair of spheres. When neither body is simulated the touch is only reported. The spring
// is softened so that it never pushes harder than 2500 lbf.
SphereTouch collide_spheres(ContactJoints joints, const ContactSphere& a, const ContactSphere& b,
                            bool any_simulated, ShapeContactMode mode) {
    Vec3 between = b.centre - a.centre;
    double d2 = dot(between, between);
    double reach = a.radius + b.radius;
    SphereTouch touch;
    if (!(d2 < reach * reach)) return touch;
    touch.touching = true;
    double smaller = std::min(a.radius, b.radius);
    // Centres (nearly) on top of each other give no direction to push along.
    if (!any_simulated || (d2 < 0.00390625 && d2 < smaller * smaller * 0.00390625)) return touch;
    double d = std::sqrt(d2);
    touch.pushed = true;
    touch.depth = reach - d;
    touch.normal = between * (1 / d);
    touch.point = a.centre + between * ((a.radius - touch.depth / 2) / d);

    double k = std::min(a.stiffness, b.stiffness);
    double c = std::min(a.damping, b.damping);
    if (k * touch.depth > kMaxSpringForce) k = kMaxSpringForce / touch.depth;
    if (!(kTicSeconds * k + c > 0)) return touch;  // no spring and no damper: nothing pushes
    // A body that is only posed takes part as the static world.
    dBodyID body_a = simulated(a.body) ? a.body : nullptr;
    dBodyID body_b = simulated(b.body) ? b.body : nullptr;
    if (mode == ShapeContactMode::Joint) {
        SoftContact soft = soft_contact(k, c);
        dContact contact{};
        contact.surface.mode = dContactApprox1 | dContactSoftERP | dContactSoftCFM;
        contact.surface.mu = std::min(a.friction, b.friction);
        contact.surface.soft_erp = soft.erp;
        contact.surface.soft_cfm = soft.cfm;
        set_contact_geometry(contact, touch.point, touch.normal, touch.depth);
        // The normal points into the first body attached: b's.
        if (dJointID id = create_sphere_contact(joints, contact)) dJointAttach(id, body_b, body_a);
    } else if (mode == ShapeContactMode::Force) {
        double closing = dot(point_velocity(body_a, touch.point), touch.normal) -
                         dot(point_velocity(body_b, touch.point), touch.normal);
        double f = std::clamp(closing * c + touch.depth * k, -kMaxPairForce, kMaxPairForce);
        Vec3 push = touch.normal * f;
        const Vec3& p = touch.point;
        if (body_b) dBodyAddForceAtPos(body_b, push.x, push.y, push.z, p.x, p.y, p.z);
        if (body_a) dBodyAddForceAtPos(body_a, -push.x, -push.y, -push.z, p.x, p.y, p.z);
    }
    return touch;
}

// One shape against every part of rider b: tyres first, then its shapes. `test_only` names the
// parts that are only tested. Returns the bits of b's parts that touched.
uint32_t collide_with_parts(ContactJoints joints, const PlacedShape& a, Rider& b,
                            ShapeContactMode mode, uint32_t test_only) {
    auto mode_for = [&](RiderBody part) {
        return (test_only & part_bit(part)) ? ShapeContactMode::Test : mode;
    };
    uint32_t parts = 0;
    for (int w = 0; w < kRiderWheelCount; ++w)
        if (collide_shape_with_wheel(joints, a, b.wheels[w], mode_for(kWheelBodies[w])))
            parts |= part_bit(kWheelBodies[w]);
    for (RiderBody part : kShapeParts)
        if (collide_shapes(joints, a, body_shape(b, part), mode_for(part))) parts |= part_bit(part);
    return parts;
}

// Puts a rider whose numbers have run away back where its race began, upright and at rest.
void reset_out_of_world(Rider& rider) {
    if (!rider.reported_not_finite) {
        log_printf("The rider in slot %d left the world (its bodies are no longer finite "
                   "numbers); it is put back at its start\n", rider.slot);
        rider.reported_not_finite = true;
    }
    reset_rider(rider);
    Vec3 frame = to_vec3(dBodyGetPosition(rider.bodies[BodyFrame]));
    if (is_finite(rider.start_position)) {
        Vec3 offset = rider.start_position - frame;
        move_rider(rider, offset.x, offset.y, offset.z);
    }
}

}  // namespace

PlacedShape body_shape(const Rider& rider, RiderBody body) {
    PlacedShape placed;
    placed.shape = rider.shapes[body];
    placed.body = rider.bodies[body];
    placed.position = to_vec3(dBodyGetPosition(placed.body));
    std::copy_n(dBodyGetRotation(placed.body), 12, placed.rotation);
    return placed;
}

PlacedShape statue_shape(const Statue& statue) {
    PlacedShape placed;
    placed.shape = statue.shape;
    placed.position = {statue.x, statue.y, statue.z};
    bool unturned = statue.angle >= kFacingViewerAngle;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            placed.rotation[r * 4 + c] = unturned ? (r == c ? 1 : 0) : statue.rotation[r][c];
        placed.rotation[r * 4 + 3] = 0;
    }
    return placed;
}

bool collide_shapes(ContactJoints joints, const PlacedShape& a, const PlacedShape& b,
                    ShapeContactMode mode) {
    if (!a.shape || !b.shape) return false;
    double reach = double(a.shape->bounding_radius) + b.shape->bounding_radius;
    if (!(length(b.position - a.position) < reach)) return false;
    bool any_simulated = simulated(a.body) || simulated(b.body);
    ContactSphere second[kMaxShapePrimitives];
    size_t count = std::min(b.shape->primitives.size(), size_t(kMaxShapePrimitives));
    for (size_t k = 0; k < count; ++k) second[k] = sphere_of(b, b.shape->primitives[k]);
    bool touched = false;
    // A sphere of a out of reach of b's bounding sphere touches none of b's.
    const double b_reach = double(b.shape->bounding_radius) + kReachMargin;
    int contacts = 0;
    for (const ShapePrimitive& p : a.shape->primitives) {
        ContactSphere first = sphere_of(a, p);
        const double reach_b = first.radius + b_reach;
        const Vec3 apart = first.centre - b.position;
        if (!(dot(apart, apart) < reach_b * reach_b)) continue;
        for (size_t k = 0; k < count; ++k) {
            // Past the cap the pair is only tested: its touch still counts, it adds no contact.
            ShapeContactMode pair_mode = contacts < kMaxPairContacts ? mode : ShapeContactMode::Test;
            SphereTouch touch = collide_spheres(joints, first, second[k], any_simulated, pair_mode);
            touched |= touch.touching;
            contacts += touch.pushed;
        }
    }
    return touched;
}

bool collide_shape_with_wheel(ContactJoints joints, const PlacedShape& a, WheelContact& wheel,
                              ShapeContactMode mode) {
    WheelGeometry geometry;
    if (!a.shape || !wheel_geometry_of(wheel, geometry)) return false;
    double reach = wheel.ring_radius + wheel.tube_radius + a.shape->bounding_radius;
    if (!(length(geometry.centre - a.position) < reach)) return false;
    bool any_simulated = simulated(a.body) || simulated(wheel.body);
    bool touched = false;
    SphereTouch deepest;
    // A sphere farther from the wheel's centre than the ring and tube radii together does not
    // touch the tyre.
    const double tyre_reach = wheel.ring_radius + wheel.tube_radius + kReachMargin;
    int contacts = 0;
    for (const ShapePrimitive& p : a.shape->primitives) {
        ContactSphere sphere = sphere_of(a, p);
        const double reach_tyre = sphere.radius + tyre_reach;
        const Vec3 apart = sphere.centre - geometry.centre;
        if (!(dot(apart, apart) < reach_tyre * reach_tyre)) continue;
        ContactSphere tyre{rim_point_nearest(geometry, sphere.centre), wheel.tube_radius, 1.0,
                           25000, 2500, wheel.body};
        ShapeContactMode pair_mode = contacts < kMaxPairContacts ? mode : ShapeContactMode::Test;
        SphereTouch touch = collide_spheres(joints, tyre, sphere, any_simulated, pair_mode);
        touched |= touch.touching;
        contacts += touch.pushed;
        if (touch.pushed && touch.depth > deepest.depth) deepest = touch;
    }
    if (deepest.depth > 0 && !(wheel.depth > 0)) {
        // Off the ground, the tyre stands on the shape: its normal points from the shape to
        // the tyre, as a ground contact's points out of the ground.
        wheel.point = deepest.point;
        wheel.velocity = point_velocity(wheel.body, deepest.point);
        wheel.normal = -deepest.normal;
        wheel.depth = deepest.depth;
    }
    return touched;
}

uint32_t collide_riders(ContactJoints joints, Rider& a, Rider& b, int32_t tic, bool one_sided) {
    if (!rider_state_finite(a) || !rider_state_finite(b)) return 0;
    // A rider already pushed by another this tic is pushed by forces, which do not fight the
    // first contact's joints.
    ShapeContactMode mode = a.last_rider_contact_tic == tic || b.last_rider_contact_tic == tic
                                ? ShapeContactMode::Force
                                : ShapeContactMode::Joint;
    uint32_t touched[kRiderBodyCount] = {};
    uint32_t all = 0;
    for (RiderBody part : kPartOrder) {
        PlacedShape shape = body_shape(a, part);
        if (!shape.shape) continue;
        uint32_t test_only = one_sided && (kBackParts & part_bit(part)) ? kFrontParts : 0;
        touched[part] = collide_with_parts(joints, shape, b, mode, test_only);
        all |= touched[part];
    }
    if (all) {
        a.last_rider_contact_tic = b.last_rider_contact_tic = tic;
        set_bump_timers(a, b, touched);
    }
    return all;
}

double rider_contact_reach(const Rider& rider) {
    const Vec3 frame = to_vec3(dBodyGetPosition(rider.bodies[BodyFrame]));
    double reach = 0;
    for (int part = 0; part < kRiderBodyCount; ++part) {
        double r = rider.shapes[part] ? double(rider.shapes[part]->bounding_radius) : 0.0;
        for (const WheelContact& wheel : rider.wheels)
            if (wheel.body == rider.bodies[part])
                r = std::max(r, double(wheel.ring_radius) + wheel.tube_radius);
        reach = std::max(reach, length(to_vec3(dBodyGetPosition(rider.bodies[part])) - frame) + r);
    }
    return reach;
}

void set_bump_timers(Rider& a, Rider& b, const uint32_t touched[kRiderBodyCount]) {
    constexpr uint32_t front_wheel = part_bit(BodyFrontWheel), lower_fork = part_bit(BodyLowerFork);
    bool head_on = (touched[BodyFrontWheel] & front_wheel) || (touched[BodyLowerFork] & lower_fork);
    bool a_ran_into_b = touched[BodyFrontWheel] || touched[BodyLowerFork];
    bool b_ran_into_a = false;
    for (int part = 0; part < kRiderBodyCount; ++part)
        b_ran_into_a |= (touched[part] & (front_wheel | lower_fork)) != 0;

    double speed_a = std::sqrt(squared_speed(a.bodies[BodyFrame]));
    double speed_b = std::sqrt(squared_speed(b.bodies[BodyFrame]));
    // The one who ran into the other is held off its steering for a while; the one run into,
    // when already recovering from a bump, is given longer.
    auto ran_into = [](Rider& runner, double runner_speed, Rider& hit, double hit_speed) {
        if (hit.down_tics > 0 || hit_speed < 5) return;
        if (runner_speed >= 10) runner.bump_timer = std::max(runner.bump_timer, 192.0f);
        if (hit.bump_timer < 0) hit.bump_timer = std::min(hit.bump_timer, -640.0f);
    };
    if (head_on) {
        if (speed_a >= 10) a.bump_timer = std::max(a.bump_timer, 128.0f);
        if (speed_b >= 10) b.bump_timer = std::max(b.bump_timer, 128.0f);
    } else if (a_ran_into_b) {
        ran_into(a, speed_a, b, speed_b);
    } else if (b_ran_into_a) {
        ran_into(b, speed_b, a, speed_a);
    }
}

RiderContactResult collide_rider_with_static(ContactJoints joints, Rider& rider,
                                             const PlacedShape& shape) {
    RiderContactResult result;
    if (!shape.shape || !rider_state_finite(rider)) return result;
    result.parts = collide_with_parts(joints, shape, rider, ShapeContactMode::Joint, 0);
    result.touched = result.parts != 0;
    result.crash = (result.parts & part_bit(BodyRider)) && rider.down_tics == 0 &&
                   squared_speed(rider.bodies[BodyRider]) >
                       kStaticCrashSpeed * kStaticCrashSpeed;
    return result;
}

RiderContactResult touch_statue(ContactScene& scene, Rider& rider, int statue) {
    if (!scene.statues || statue < 0 || size_t(statue) >= scene.statues->statues.size())
        return {};
    Statue& s = scene.statues->statues[size_t(statue)];
    if (!s.shape) return {};
    RiderContactResult result = collide_rider_with_static(scene.joints, rider, statue_shape(s));
    if (result.touched) s.touch_tic = scene.tic;
    return result;
}

RiderContactResult body_terrain_contacts(ContactScene& scene, Rider& rider) {
    RiderContactResult result;
    if (!scene.terrain) return result;
    for (RiderBody part : kShapeParts) {
        const CollisionShape* shape = rider.shapes[part];
        if (!shape) continue;
        dBodyID body = rider.bodies[part];
        const dReal* rotation = dBodyGetRotation(body);
        if (!sphere_set_terrain_contacts(*scene.terrain, scene.joints, *shape, body, rotation,
                                         to_vec3(dBodyGetPosition(body))))
            continue;
        result.touched = true;
        result.parts |= part_bit(part);
        // Landing on the head at speed.
        if (part == BodyRider && rotation[5] < 0 &&
            squared_speed(body) > kUpsideDownCrashSpeed * kUpsideDownCrashSpeed)
            result.crash = true;
    }
    return result;
}

RiderContactResult rider_world_contacts(ContactScene& scene, Rider& rider, double grip_factor) {
    RiderContactResult result;
    if (!scene.terrain) return result;
    if (!rider_state_finite(rider)) reset_out_of_world(rider);

    for (int w = 0; w < kRiderWheelCount; ++w)
        if (wheel_terrain_contact(*scene.terrain, scene.joints, rider.wheels[w], grip_factor))
            result.parts |= part_bit(kWheelBodies[w]);
    RiderContactResult spheres = body_terrain_contacts(scene, rider);
    result.parts |= spheres.parts;
    result.crash = spheres.crash;
    if (spheres.touched) rider.ground_touched = true;
    result.touched = result.parts != 0;

    if (scene.statues) {
        Vec3 p = to_vec3(dBodyGetPosition(rider.bodies[BodyFrame]));
        const std::vector<int>& near =
            statues_near(*scene.statues, float(p.x), float(p.z), kStatueReach,
                         scene.terrain->extent, scene.nearby_statues);
        for (int statue : near) result.crash |= touch_statue(scene, rider, statue).crash;
    }
    return result;
}

bool rider_state_finite(const Rider& rider) {
    for (dBodyID body : rider.bodies)
        if (!body_state_finite(body)) return false;
    return true;
}

#include "standard_shapes.h"

#include "bike/rider_assembly.h"
#include "exact_math.h"
#include "track/timing_gates.h"

namespace {

// Contact properties where two shapes meet. Tyres match the spring the wheel contact uses.
struct Material {
    float friction, stiffness, damping;
};
constexpr Material kTyre{1.0f, 25000, 2500};
constexpr Material kChassis{0.5f, 10000, 1000};
constexpr Material kBody{0.6f, 5000, 500};
constexpr Material kSteel{0.4f, 25000, 2500};

// Builds a shape from spheres placed in bike coordinates, stored relative to its body.
struct ShapeBuilder {
    Vec3 body;
    Material material;
    std::vector<ShapePrimitive> primitives;

    void sphere(Vec3 at, double radius) {
        Vec3 c = at - body;
        primitives.push_back({{float(c.x), float(c.y), float(c.z)}, float(radius),
                              material.friction, material.stiffness, material.damping});
    }
    // The same sphere on both sides of the bike.
    void pair(Vec3 at, double radius) {
        sphere({-at.x, at.y, at.z}, radius);
        sphere(at, radius);
    }
};

Vec3 point(const float p[3]) { return {p[0], p[1], p[2]}; }

std::vector<ShapePrimitive> wheel_shape(const WheelDef& wheel) {
    // Sixteen spheres of the tyre's section round the ring, overlapping into a tyre.
    ShapeBuilder shape{{0, 0, 0}, kTyre, {}};
    for (int k = 0; k < 16; ++k) {
        double a = k * (2 * kPi / 16);
        shape.sphere({0, wheel.ring_radius * exact_cos(a), wheel.ring_radius * exact_sin(a)},
                     wheel.tube_radius);
    }
    return shape.primitives;
}

}  // namespace

std::vector<ShapePrimitive> gate_segment_shape() {
    // A plate of overlapping spheres, 2.8 ft wide, hinged at the origin and lying just under the
    // ground when dropped, so that what rises above the ground is a bump of a tenth of a foot.
    const double radius = 0.2, depth = -0.1, length = 3.3, pitch = 0.35;
    ShapeBuilder shape{{0, 0, 0}, kSteel, {}};
    for (double z = length; z > 0.2; z -= pitch)
        for (int column = -4; column <= 4; ++column) shape.sphere({column * pitch, depth, z}, radius);
    return shape.primitives;
}

std::vector<StandardShape> standard_shapes(const BikeDef& bike) {
    auto name = [](const char* data_name) { return std::string(data_name + (data_name[0] == '@')); };

    // The frame: head tube, tank, seat, rear fender and tail, shrouds, side panels, the engine
    // with its skid plate, the foot pegs and the silencer. The skid plate is its lowest part.
    ShapeBuilder frame{body_start_position(bike, BodyFrame), kChassis, {}};
    frame.sphere({0, 2.8, 2.45}, 0.3);
    frame.sphere({0, 3.0, 3.05}, 0.38);
    frame.sphere({0, 3.05, 3.75}, 0.3);
    frame.sphere({0, 3.05, 4.7}, 0.3);
    frame.sphere({0, 2.95, 5.6}, 0.28);
    frame.sphere({0, 2.85, 6.45}, 0.22);
    frame.pair({0.6, 2.55, 2.8}, 0.3);
    frame.pair({0.45, 2.75, 5.3}, 0.25);
    frame.sphere({0, 2.0, 3.3}, 0.45);
    frame.sphere({0, 1.7, 3.75}, 0.25);
    frame.pair({0.72, 1.72, 4.05}, 0.15);
    frame.sphere({0.45, 2.5, 5.6}, 0.22);

    // Handlebars, triple clamp, number plate and front fender turn with the steering.
    Vec3 head = point(bike.steering_head);
    ShapeBuilder upper{body_start_position(bike, BodyUpperFork), kChassis, {}};
    upper.sphere(head + Vec3{0, 0.55, 0.3}, 0.2);
    upper.pair(head + Vec3{0.7, 0.62, 0.4}, 0.18);
    upper.pair(head + Vec3{1.3, 0.65, 0.45}, 0.18);
    upper.sphere(head + Vec3{0, 0.2, -0.25}, 0.3);
    upper.sphere({0, 2.5, 1.3}, 0.22);
    upper.sphere({0, 2.45, 0.6}, 0.18);

    // The sliders, from the front axle up the steering axis.
    Vec3 axis = normalize_or(head - point(bike.fork_foot), {0, 1, 0});
    Vec3 front_axle = point(bike.front_wheel.axle);
    ShapeBuilder lower{body_start_position(bike, BodyLowerFork), kChassis, {}};
    for (double u : {0.1, 0.55, 1.0})
        lower.pair(front_axle + axis * u + Vec3{bike.fork_spacing / 2, 0, 0}, 0.14);

    // The two arms, from the pivot to the rear axle.
    Vec3 pivot = point(bike.swingarm_pivot), rear_axle = point(bike.rear_wheel.axle);
    ShapeBuilder swingarm{body_start_position(bike, BodySwingarm), kChassis, {}};
    for (double t : {0.2, 0.45, 0.7, 0.95})
        swingarm.pair(pivot + (rear_axle - pivot) * t + Vec3{bike.fork_spacing / 2, 0, 0}, 0.14);

    // Hips on the seat, torso and head in a line of equal spheres, so that a rider lying on the
    // ground in any roll rests on all three.
    Vec3 centre = point(bike.rider_centre);
    ShapeBuilder rider{centre, kBody, {}};
    rider.sphere(centre + Vec3{0, -1.05, 0.45}, 0.55);
    rider.sphere(centre + Vec3{0, -0.05, 0}, 0.55);
    rider.sphere(centre + Vec3{0, 0.95, -0.45}, 0.55);

    return {
        {name(bike.frame_shape), frame.primitives},
        {name(bike.fork_upper_shape), upper.primitives},
        {name(bike.fork_lower_shape), lower.primitives},
        {name(bike.swingarm_shape), swingarm.primitives},
        {name(bike.front_wheel_shape), wheel_shape(bike.front_wheel)},
        {name(bike.rear_wheel_shape), wheel_shape(bike.rear_wheel)},
        {name(bike.rider_shape), rider.primitives},
        {name(kDefaultGateShape), gate_segment_shape()},
    };
}

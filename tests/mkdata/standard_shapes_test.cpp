// The standard shapes on the bikes' shared geometry: a bike standing on its tyres touches the
// ground with nothing else, and a rider lying on the ground rests on head, torso and hips.
#include "standard_shapes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bike/rider_assembly.h"
#include "exact_math.h"

namespace {

// The spheres of one body in bike coordinates.
struct Placed {
    Vec3 centre;
    double radius;
};

std::vector<Placed> in_bike(const StandardShape& shape, Vec3 body) {
    std::vector<Placed> out;
    for (const ShapePrimitive& p : shape.primitives)
        out.push_back({Vec3{p.centre[0], p.centre[1], p.centre[2]} + body, p.radius});
    return out;
}

TEST(StandardShapes, AreTheBikesShapesInTheFixedFileOrderAndTheGate) {
    const BikeDef& bike = bike_def(0);
    std::vector<StandardShape> shapes = standard_shapes(bike);
    const char* expected[] = {bike.frame_shape,        bike.fork_upper_shape, bike.fork_lower_shape,
                              bike.swingarm_shape,     bike.front_wheel_shape, bike.rear_wheel_shape,
                              bike.rider_shape,        "@startgate.shp"};
    ASSERT_EQ(shapes.size(), std::size(expected));
    for (size_t k = 0; k < shapes.size(); ++k) {
        EXPECT_EQ("@" + shapes[k].file, expected[k]);
        EXPECT_FALSE(shapes[k].primitives.empty());
        EXPECT_LE(shapes[k].primitives.size(), size_t(kMaxShapePrimitives));
    }
}

TEST(StandardShapes, ABikeAtRestTouchesTheGroundOnlyWithItsTyres) {
    const BikeDef& bike = bike_def(0);
    std::vector<StandardShape> shapes = standard_shapes(bike);
    const WheelDef* wheels[2] = {&bike.front_wheel, &bike.rear_wheel};
    // The ground runs under both tyres.
    auto bottom = [](const WheelDef* w) { return w->axle[1] - (w->ring_radius + w->tube_radius); };
    auto ground = [&](double z) {
        double t = (z - wheels[0]->axle[2]) / (wheels[1]->axle[2] - wheels[0]->axle[2]);
        return bottom(wheels[0]) + (bottom(wheels[1]) - bottom(wheels[0])) * t;
    };
    // Each wheel's spheres sit on its tyre ring, close enough to leave no gap, and the lowest
    // one touches the ground where the tyre does.
    for (int w = 0; w < 2; ++w) {
        const StandardShape& shape = shapes[size_t(4 + w)];
        double lowest = 1e9;
        for (const ShapePrimitive& p : shape.primitives) {
            EXPECT_NEAR(std::hypot(p.centre[1], p.centre[2]), wheels[w]->ring_radius, 1e-5);
            EXPECT_EQ(p.centre[0], 0);
            EXPECT_NEAR(p.radius, wheels[w]->tube_radius, 1e-6);
            lowest = std::min(lowest, double(p.centre[1] - p.radius));
        }
        EXPECT_NEAR(lowest, -(wheels[w]->ring_radius + wheels[w]->tube_radius), 1e-5);
        EXPECT_LT(2 * kPi * wheels[w]->ring_radius / double(shape.primitives.size()),
                  wheels[w]->tube_radius);
    }
    // Sitting into its suspension, the chassis and rider sink; the frame's lowest sphere stays
    // more than 1.1 ft up and nothing else comes near the ground.
    const RiderBody bodies[] = {BodyFrame, BodyUpperFork, BodyLowerFork, BodySwingarm, BodyRider};
    const size_t files[] = {0, 1, 2, 3, 6};
    for (double sag : {0.0, 0.3}) {
        for (size_t b = 0; b < std::size(bodies); ++b) {
            for (const Placed& s : in_bike(shapes[files[b]], body_start_position(bike, bodies[b]))) {
                double clearance = s.centre.y - sag - s.radius - ground(s.centre.z);
                EXPECT_GE(clearance, bodies[b] == BodyFrame ? 1.1 : 0.5)
                    << "body " << bodies[b] << " sphere at y " << s.centre.y << " with sag " << sag;
            }
        }
    }
}

TEST(StandardShapes, AFallenRiderLiesOnHeadTorsoAndHips) {
    const std::vector<StandardShape> shapes = standard_shapes(bike_def(0));
    const StandardShape& rider = shapes[6];
    ASSERT_EQ(rider.primitives.size(), 3u);
    // Lay the spine flat and roll the body about it: on its back, side or front, all three
    // spheres reach the same lowest point, so the body rests on all of them.
    Vec3 hips{rider.primitives[0].centre[0], rider.primitives[0].centre[1], rider.primitives[0].centre[2]};
    Vec3 head{rider.primitives[2].centre[0], rider.primitives[2].centre[1], rider.primitives[2].centre[2]};
    Vec3 spine = normalize_or(head - hips, {0, 1, 0});
    Vec3 across = normalize_or(cross(spine, Vec3{1, 0, 0}), {0, 0, 1});
    Vec3 third = cross(spine, across);
    for (int roll = 0; roll < 360; roll += 45) {
        double a = roll * kPi / 180;
        Vec3 down = across * std::cos(a) + third * std::sin(a);  // toward the ground
        double lowest[3];
        for (int k = 0; k < 3; ++k) {
            const ShapePrimitive& p = rider.primitives[size_t(k)];
            lowest[k] = dot(Vec3{p.centre[0], p.centre[1], p.centre[2]} - hips, down) + p.radius;
        }
        EXPECT_NEAR(lowest[0], lowest[1], 0.02) << "roll " << roll;
        EXPECT_NEAR(lowest[1], lowest[2], 0.02) << "roll " << roll;
    }
}

TEST(StandardShapes, ADroppedGateIsABumpOfATenthOfAFoot) {
    for (const ShapePrimitive& p : gate_segment_shape()) {
        EXPECT_LE(p.centre[1] + p.radius, 0.11) << p.centre[2];
        EXPECT_GE(p.centre[2], 0) << "the plate reaches from the hinge toward the riders";
    }
}

}  // namespace

#pragma once
// One bike and rider alone in a world, run tic by tic in the race's order of work for a
// simulated rider: its contacts with the ground and the statues (a crash they find is handled),
// one world step, then its physics update. Bikes carry the standard collision shapes.
#include <functional>

#include "bike/bike_setup.h"
#include "bike/physics_world.h"
#include "bike/rider.h"
#include "bike/rider_contacts.h"
#include "bike/rider_model.h"
#include "track/collision_shape.h"
#include "track/height_field.h"
#include "track/statues.h"
#include "track/timing_gates.h"

// Level dirt reaching far beyond anywhere a test rides (4096 ft square), at height 0.
HeightField level_dirt();

// The standard shapes of every body, cached under the names the bikes give them.
void add_standard_shapes(ShapeCache& cache);

struct Ride {
    // A rider of `bike` with the player's `setup` applied (null: the stock setup), its bike
    // coordinates' ground at `at`, facing `heading` (0 faces -z), clutch engaged.
    Ride(HeightField terrain, const char* bike, BikeSetup* setup, Vec3 at, double heading = 0);
    ~Ride();
    Ride(const Ride&) = delete;
    Ride& operator=(const Ride&) = delete;

    // One tic: `input` is stored through the control setters first, as the main loop does.
    void step();
    // Runs `seconds` of tics; `each` (if given) runs before every tic and may stop the ride by
    // returning false.
    void ride(double seconds, const std::function<bool()>& each = nullptr);

    // The whole bike moving at `speed` ft/s along its heading, wheels rolling, the engine turning
    // with the rear wheel in the gear the automatic shifting would choose, and the rider body's
    // velocity history agreeing.
    void launch(double speed);
    // Turns the whole bike by `angle` about its long axis through the ground under it (positive
    // leans left).
    void lean(double angle);

    double speed() const;
    double roll() const { return roll_angle(rider->bodies[BodyFrame]); }
    Vec3 frame_position() const;
    Vec3 forward() const;  // the frame's forward axis in the world
    double heading() const;  // of the frame's forward axis, 0 facing -z, positive turning left
    bool all_finite() const;

    ControlState input;  // the controls held, clutch engaged
    HeightField ground;
    StatueTable statues;
    TimingGates gates;  // none unless a test fills them; a fallen bike turns to the next one
    ShapeCache shapes;
    PhysicsWorld physics;
    ContactScene contacts;
    RiderScene scene;
    Rider* rider = nullptr;
    int32_t tic = 0;
};

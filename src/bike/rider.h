#pragma once
// The Rider: one record per race slot, holding a bike and its rider as seven rigid bodies joined
// by six joints, the controls of the current tic and the race's view of the rider (timing,
// falls). The race owns every Rider from one race reset to the next.
#include <ode/ode.h>

#include <cstdint>
#include <vector>

#include "bike/rider_setup.h"
#include "core/math.h"
#include "track/deformation.h"
#include "track/terrain_contact.h"

inline constexpr int kRiderSlots = 160;  // slots 0..159
inline constexpr int kNoSlot = 160;      // stored wherever a slot is, meaning none

enum RiderBody {
    BodyFrame,
    BodyFrontWheel,
    BodyRearWheel,
    BodyUpperFork,  // handlebars and triple clamps
    BodyLowerFork,  // sliders
    BodySwingarm,
    BodyRider,
    kRiderBodyCount
};

enum RiderJoint {
    JointFrontAxle,      // hinge, lower fork – front wheel; its motor is the front brake
    JointRearAxle,       // hinge, swingarm – rear wheel; its motor is the rear brake
    JointSteeringHead,   // hinge, upper fork – frame, stops at ±45°
    JointFork,           // slider, upper fork – lower fork; its motor is the fork force
    JointSwingarmPivot,  // hinge, swingarm – frame; its motor is the shock force
    JointRiderMount,     // hinge-2, rider – frame; detached while the rider is down
    kRiderJointCount
};

// The names a rider was created with: its gear (texture names, null for the bike's defaults)
// and its number plate. Interned, so they outlive the Rider.
struct RiderGear {
    const char* body_texture = nullptr;
    const char* head_texture = nullptr;
    const char* bike_texture = nullptr;
    const char* wheel_texture = nullptr;
    const char* number = "";
};

// The two tyres' contact records, front first.
enum RiderWheel { FrontWheel, RearWheel, kRiderWheelCount };

// A tic no race reaches, for "never".
inline constexpr int32_t kNeverTic = INT32_MIN;

struct RiderAppearance;     // the renderer's part of a rider
struct RiderAppearanceOps;  // how it is loaded and released

// A foot of the rider in the world, for drawing. It follows the bike while riding and is carried
// as a particle while the rider is down.
enum RiderSide { LeftFoot, RightFoot };
struct RiderFoot {
    Vec3 position;
    Vec3 velocity;
};

// One rider's control inputs for one tic. Written only through the setters below, which clamp.
// The riding assists (the automatic dab, walking the bike back) never change a rider's
// controls: they change its effective controls, which start every physics tic as a copy.
struct ControlState {
    float steer = 0;        // -1..1
    float throttle = 0;     // 0..1
    float front_brake = 0;  // 0..1
    float rear_brake = 0;   // 0..1
    float clutch = 0;       // engagement 0..1, 1 fully engaged
    float sit_dab = 0;      // 0..1
    float back_up = 0;      // 0..1
    float lean = 0;         // -1..1
    int gear_request = 0;   // the last request taken: -1, 0 or +1
    // A driver's own steering lock (rad), reached at 50 ft/s from full lock at 1 ft/s, in place
    // of the setup's; negative: the setup's. The auto pilot picks one as it follows a line.
    float steering_lock = -1;
    // Whether the gearbox shifts by itself: -1 as the setup says, 0 no, 1 yes. The auto pilot
    // holds its launch gear and then lets the gearbox shift.
    int8_t auto_shift = -1;
};

struct Rider {
    // The joints keep pointers to `feedback`, so a Rider stays where it was made.
    Rider() = default;
    Rider(const Rider&) = delete;
    Rider& operator=(const Rider&) = delete;

    int32_t slot = kNoSlot;
    int32_t bike = 0;        // index into the bike table
    bool simulated = false;  // simulated riders get wheel contacts from the tyre pass
    RiderGear gear_names;
    RiderAppearance* appearance = nullptr;
    const RiderAppearanceOps* appearance_ops = nullptr;

    // Physics activity: above 0.25 the bodies are simulated; at or below, the rider is posed
    // and its bodies are disabled.
    float solidity = 1.0f;

    // Timing: gates passed and the tic of each crossing (-1 for a missed gate).
    int32_t gates_passed = 0;
    std::vector<int32_t> gate_crossings;
    bool finished = false;  // set by the race's finish rules; cleared when gates are taken back

    int32_t down_tics = 0;    // 0 while riding; after a fall, counts down to the remount
    int32_t crash_count = 0;  // falls so far this race; picks the knock-out time
    float dab_amount = 0;     // 0..1, how far a foot is down
    // Set by contacts with other riders, it moves toward 0 by one every tic: positive after
    // running into someone, negative after being run into.
    float bump_timer = 0;
    int32_t last_rider_contact_tic = kNeverTic;
    bool ground_touched = false;  // a collision sphere touched the terrain
    // Whether the rider has been found out of the world (bodies not finite) and reset; it is
    // logged the first time only, and stays set through resets.
    bool reported_not_finite = false;
    ControlState controls;   // what the rider's driver gave this tic, through the setters below
    ControlState effective;  // what the physics reads: the controls with the assists applied
    Vec3 start_position;  // where the frame stood when the race was reset

    // The rider model's memories (bike/rider_model.h), cleared by reset_rider.
    int32_t last_airborne_tic = kNeverTic;  // both wheels last off the ground, falling
    int32_t last_landing_tic = kNeverTic;   // a wheel last touched after that
    float landing_damping = 1;  // extra roll damping after a landing, fading to 1
    float steer_slide = 0;      // 0..1, how far the front tyre is sliding (HUD, sound)
    bool finished_dab = false;  // put a foot down after the leader finished
    Vec3 rider_velocity_history[4];  // the rider body's velocity of the last 4 tics, by tic mod 4
    RiderFoot feet[2];               // left, right: where the drawing puts them

    // Drivetrain.
    int32_t gear = 0;  // 0..5, 0 is first gear
    float engine_speed = 0;  // crankshaft, rad/s
    float clutch_phase = 0;  // crank angle expressed at the rear wheel, -π..π

    // Tuning in physical units: stock at creation, the player's through apply_setup.
    RiderSetup setup;

    dBodyID bodies[kRiderBodyCount] = {};
    dJointID joints[kRiderJointCount] = {};
    dJointFeedback feedback[kRiderJointCount] = {};
    // Each body's collision spheres, shared through the shape cache; null: it does not collide.
    const CollisionShape* shapes[kRiderBodyCount] = {};
    WheelContact wheels[kRiderWheelCount];
    int32_t wheel_probe_tic = -1;  // a posed rider's wheels are probed at most once per tic
    float mass_distribution = 1.0f / 3.0f;  // the rider's share carried by the rider body
    float mass_value = 0;  // total mass of the seven bodies, a force scale for the assists

    RutBuilder ruts[2];  // the front and the rear wheel's rut samplers
};

// The tic at which gate `index` was crossed; -1 outside the list (and for a missed gate).
int32_t gate_crossing(const Rider& rider, int index);

// Control setters. Values are clamped to the control's range (a NaN counts as 0); throttle,
// sit/dab, back up and lean are forced to 0 while the rider is down.
void set_steer(Rider& rider, float value);
void set_throttle(Rider& rider, float value);
void set_front_brake(Rider& rider, float value);
void set_rear_brake(Rider& rider, float value);
void set_clutch(Rider& rider, float value);
void set_sit_dab(Rider& rider, float value);
void set_back_up(Rider& rider, float value);
void set_lean(Rider& rider, float value);

// The driver's own steering lock, 0..π/4 (a NaN counts as 0); and whether the gearbox shifts
// by itself, whatever the setup says.
void set_steering_lock(Rider& rider, float angle);
void set_auto_shift(Rider& rider, bool on);
// Whether the gearbox shifts by itself this tic.
bool shifts_automatically(const Rider& rider);

// A gear request of -1, 0 or +1. Ignored while down, outside -1..1 or when equal to the last
// request, so a held shift key changes one gear per press; otherwise remembered and applied:
// the gear moves by the request within 0..5 and then down to one the bike has.
void set_gear_request(Rider& rider, int request);

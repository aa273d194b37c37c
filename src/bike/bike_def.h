#pragma once
// The built-in bike models: 80 BikeDef records looked up by name. Riders refer to their record
// by index; nothing here changes at run time.
//
// Bike coordinates: x to the rider's right, y up, z toward the rear (the front axle has the
// smaller z), the bike upright with the ground at about y = 0. Feet, slugs, lbf·ft, radians.
#include "core/math.h"

inline constexpr int kBikeDefCount = 80;
inline constexpr int kGearCount = 6;
inline constexpr int kTorqueSamples = 50;        // one every 500 rpm, 0 .. 24500 rpm
inline constexpr int kPosePointCount = 58;
inline constexpr int kBikeNameBytes = 16;
inline constexpr int kBikeFileNameBytes = 64;

struct WheelDef {
    float axle[3];
    float ring_radius;  // axle to the centre of the tyre tube
    float tube_radius;  // the outer radius is ring_radius + tube_radius
    float tyre_mass;    // spread round the ring
    float hub_radius;
    float hub_mass;
};

// The four damping bases of a fork or shock, in this order.
enum DampingBase { HighSpeedCompression, LowSpeedCompression, HighSpeedRebound, LowSpeedRebound };

// The seven numbers of the rear linkage curve.
enum LinkageValue { LinkageMid, LinkageEnd, LinkageRange, LinkageKnee, LinkageStartSlope,
                    LinkageMidSlope, LinkageEndSlope };

struct BikeDef {
    char name[kBikeNameBytes];
    char engine_class[kBikeNameBytes];  // "125", "250", "250f", "450f" or "50"
    WheelDef front_wheel;
    WheelDef rear_wheel;
    float frame_centre[3];
    float frame_mass;  // without the rider's share
    float frame_box[3];
    float steering_head[3];  // upper point of the steering axis
    float swingarm_centre[3];
    float swingarm_pivot[3];
    float fork_foot[3];  // lower point of the steering axis
    float fork_spacing;
    float fork_length;
    float fork_mass;  // both tubes together
    float fork_spring_soft, fork_spring_hard;
    float fork_preload_min, fork_preload_max;
    float fork_air_gap_max, fork_air_gap_min;
    float fork_damping[4];  // indexed by DampingBase
    float fork_travel;
    float swingarm_mass;  // each of the two side boxes
    float shock_spring_soft, shock_spring_hard;
    float shock_preload_min, shock_preload_max;
    float shock_damping[4];
    float linkage[7];  // indexed by LinkageValue
    float primary_ratio;
    float front_sprocket, rear_sprocket;
    float gear_ratios[kGearCount];  // a ratio <= 0 marks a gear the bike does not have
    float engine_inertia;
    float clutch_stiffness;
    float clutch_damping;
    float closed_throttle_torque[kTorqueSamples];
    float full_throttle_torque[kTorqueSamples];
    float shift_down_rpm, shift_up_rpm;
    float redline_rpm;
    float pose_offset_a[3];
    float rider_centre[3];
    float pose_offset_b[2];
    float rider_mass;
    char frame_model[kBikeFileNameBytes], frame_shape[kBikeFileNameBytes],
        bike_texture[kBikeFileNameBytes];
    char fork_upper_model[kBikeFileNameBytes], fork_upper_shape[kBikeFileNameBytes];
    char fork_lower_model[kBikeFileNameBytes], fork_lower_shape[kBikeFileNameBytes];
    char swingarm_model[kBikeFileNameBytes], swingarm_shape[kBikeFileNameBytes];
    char front_wheel_model[kBikeFileNameBytes], front_wheel_shape[kBikeFileNameBytes];
    char rear_wheel_model[kBikeFileNameBytes], rear_wheel_shape[kBikeFileNameBytes];
    char wheel_texture[kBikeFileNameBytes];
    char rider_head_model[kBikeFileNameBytes], rider_head_texture[kBikeFileNameBytes];
    char rider_body_model[kBikeFileNameBytes], rider_body_fp_model[kBikeFileNameBytes],
        rider_shape[kBikeFileNameBytes], rider_body_texture[kBikeFileNameBytes];
    char side_plates_model[kBikeFileNameBytes], front_plate_model[kBikeFileNameBytes],
        rider_plate_model[kBikeFileNameBytes];
    float pose_points[kPosePointCount];  // rider-pose and drawing constants
};

// Index of the record named exactly `name`. Otherwise the first record whose name contains
// "125" when `name` does, else the first containing "250f", with a message saying so.
int find_bike_def(const char* name);

// The four bikes once named without a model year are the 2008 models: "crf250", "kx250f",
// "rmz250" and "yz250f" become "crf250(2008)" and so on. Other names are returned unchanged.
const char* current_bike_name(const char* name);

// Read access; an index outside the table reads record 0, so a bad index never reads past it.
const BikeDef& bike_def(int index);

// The three pose constants starting at `first`, as a point in bike coordinates.
inline Vec3 pose_point(const BikeDef& def, int first) {
    return {def.pose_points[first], def.pose_points[first + 1], def.pose_points[first + 2]};
}

const char* bike_name(int index);
const char* bike_engine_class(int index);
float bike_redline_rpm(int index);
// The ratio of gear index 0..5 (0 is first gear); <= 0 for a gear the bike lacks or an index
// outside 0..5.
float bike_gear_ratio(int index, int gear);
// `gear` clamped to 0..5 and then lowered while the bike has no ratio for it.
int usable_gear(int index, int gear);

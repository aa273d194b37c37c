// The table of 80 built-in bikes.
//
// Five rows are published numbers (cr125, yz125, yz250f(2017), crf450(2017), rs50cr) and are
// used exactly. The other 75 are generated from the character of their engine class, which is
// taken from those rows:
//   - two-stroke 125: light frame, small crank inertia, peak torque near 10 000 rpm;
//   - two-stroke 250: more torque lower down and a heavier crank, revving out near 10 000 rpm;
//   - four-stroke 250: a broad curve peaking at 9000 rpm that keeps pulling to 13 000 rpm;
//   - four-stroke 350: between the 250 and the 450 in torque, inertia, springs and rider;
//   - four-stroke 450: twice the 125's torque at 8000 rpm, heavy crank, stiffer springs and a
//     heavier rider, strong engine braking;
//   - 50 cc minis: a quarter of the 125's torque and a very light crank on a soft clutch.
// Within a class, each make shifts gearing, springs and the torque peak a little (one spring
// click, a tooth on the rear sprocket, a few per cent of torque), and each model year away from
// the class's reference year adds or removes 1 % of peak torque and 0.4 % of frame mass.
// Every full-throttle curve is the published cr125 curve stretched so that it rises from the
// idle torque at 2000 rpm to the class's peak, falls to zero just past the redline and turns
// negative beyond it; closed-throttle curves are the cr125's scaled by the class's engine
// braking. Springs come in the steps real ones are sold in (0.01 kg/mm per fork leg, 0.1 kg/mm
// for a shock) with the published rows' 0.40 and 4.0 kg/mm between the soft and hard ends.
// Clutch stiffness stays at the published values, which keep the clutch coupling stable at a
// tic of 1/128 s in every gear.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bike/bike_table.h"

namespace {

enum class EngineCharacter { TwoStroke125, TwoStroke250, FourStroke250, FourStroke350,
                             FourStroke450, Mini50 };

struct BikeEntry {
    const char* name;
    const char* engine_class;
    EngineCharacter character;
    int make;  // index into kMakes
    int year;  // model year, 0 when the name carries none
};

using EC = EngineCharacter;
const BikeEntry kBikeEntries[kBikeDefCount] = {
    {"cr125", "125", EC::TwoStroke125, 0, 0},
    {"crf250(2007)", "250f", EC::FourStroke250, 0, 2007},
    {"crf250(2008)", "250f", EC::FourStroke250, 0, 2008},
    {"crf250(2009)", "250f", EC::FourStroke250, 0, 2009},
    {"crf250(2013)", "250f", EC::FourStroke250, 0, 2013},
    {"crf250(2016)", "250f", EC::FourStroke250, 0, 2016},
    {"crf250(2017)", "250f", EC::FourStroke250, 0, 2017},
    {"crf250(2018)", "250f", EC::FourStroke250, 0, 2018},
    {"cr250(2007)", "250", EC::TwoStroke250, 0, 2007},
    {"crf450(2011)", "450f", EC::FourStroke450, 0, 2011},
    {"crf450(2013)", "450f", EC::FourStroke450, 0, 2013},
    {"crf450(2016)", "450f", EC::FourStroke450, 0, 2016},
    {"crf450(2017)", "450f", EC::FourStroke450, 0, 2017},
    {"crf450(2018)", "450f", EC::FourStroke450, 0, 2018},
    {"kx125", "125", EC::TwoStroke125, 1, 0},
    {"kx250f(2007)", "250f", EC::FourStroke250, 1, 2007},
    {"kx250f(2008)", "250f", EC::FourStroke250, 1, 2008},
    {"kx250f(2009)", "250f", EC::FourStroke250, 1, 2009},
    {"kx250f(2013)", "250f", EC::FourStroke250, 1, 2013},
    {"kx250f(2016)", "250f", EC::FourStroke250, 1, 2016},
    {"kx250f(2017)", "250f", EC::FourStroke250, 1, 2017},
    {"kx250f(2018)", "250f", EC::FourStroke250, 1, 2018},
    {"kx250(2006)", "250", EC::TwoStroke250, 1, 2006},
    {"kx450f(2011)", "450f", EC::FourStroke450, 1, 2011},
    {"kx450f(2013)", "450f", EC::FourStroke450, 1, 2013},
    {"kx450f(2016)", "450f", EC::FourStroke450, 1, 2016},
    {"kx450f(2017)", "450f", EC::FourStroke450, 1, 2017},
    {"kx450f(2018)", "450f", EC::FourStroke450, 1, 2018},
    {"rm125", "125", EC::TwoStroke125, 2, 0},
    {"rmz250(2007)", "250f", EC::FourStroke250, 2, 2007},
    {"rmz250(2008)", "250f", EC::FourStroke250, 2, 2008},
    {"rmz250(2009)", "250f", EC::FourStroke250, 2, 2009},
    {"rmz250(2013)", "250f", EC::FourStroke250, 2, 2013},
    {"rmz250(2016)", "250f", EC::FourStroke250, 2, 2016},
    {"rmz250(2017)", "250f", EC::FourStroke250, 2, 2017},
    {"rmz250(2018)", "250f", EC::FourStroke250, 2, 2018},
    {"rm250(2008)", "250", EC::TwoStroke250, 2, 2008},
    {"rmz450(2011)", "450f", EC::FourStroke450, 2, 2011},
    {"rmz450(2013)", "450f", EC::FourStroke450, 2, 2013},
    {"rmz450(2016)", "450f", EC::FourStroke450, 2, 2016},
    {"rmz450(2017)", "450f", EC::FourStroke450, 2, 2017},
    {"rmz450(2018)", "450f", EC::FourStroke450, 2, 2018},
    {"yz125", "125", EC::TwoStroke125, 3, 0},
    {"yz250f(2007)", "250f", EC::FourStroke250, 3, 2007},
    {"yz250f_se(2006)", "250f", EC::FourStroke250, 3, 2006},
    {"yz250f(2008)", "250f", EC::FourStroke250, 3, 2008},
    {"yz250f(2009)", "250f", EC::FourStroke250, 3, 2009},
    {"yz250f(2013)", "250f", EC::FourStroke250, 3, 2013},
    {"yz250f(2016)", "250f", EC::FourStroke250, 3, 2016},
    {"yz250f(2017)", "250f", EC::FourStroke250, 3, 2017},
    {"yz250f(2018)", "250f", EC::FourStroke250, 3, 2018},
    {"yz250(2012)", "250", EC::TwoStroke250, 3, 2012},
    {"yz450f(2011)", "450f", EC::FourStroke450, 3, 2011},
    {"yz450f(2013)", "450f", EC::FourStroke450, 3, 2013},
    {"yz450f(2016)", "450f", EC::FourStroke450, 3, 2016},
    {"yz450f(2017)", "450f", EC::FourStroke450, 3, 2017},
    {"yz450f(2018)", "450f", EC::FourStroke450, 3, 2018},
    {"125sx", "125", EC::TwoStroke125, 4, 0},
    {"250sxf(2009)", "250f", EC::FourStroke250, 4, 2009},
    {"250sxf(2013)", "250f", EC::FourStroke250, 4, 2013},
    {"250sxf(2016)", "250f", EC::FourStroke250, 4, 2016},
    {"250sxf(2017)", "250f", EC::FourStroke250, 4, 2017},
    {"250sxf(2018)", "250f", EC::FourStroke250, 4, 2018},
    {"250sx(2012)", "250", EC::TwoStroke250, 4, 2012},
    // The 350s sit between the classes: the two earlier ones take the four-stroke 250's engine
    // sound and fallback class, the later one the 450's.
    {"350sxf(2011)", "250f", EC::FourStroke350, 4, 2011},
    {"350sxf(2013)", "250f", EC::FourStroke350, 4, 2013},
    {"350sxf(2017)", "450f", EC::FourStroke350, 4, 2017},
    {"450sxf(2011)", "450f", EC::FourStroke450, 4, 2011},
    {"450sxf(2013)", "450f", EC::FourStroke450, 4, 2013},
    {"450sxf(2016)", "450f", EC::FourStroke450, 4, 2016},
    {"450sxf(2017)", "450f", EC::FourStroke450, 4, 2017},
    {"450sxf(2018)", "450f", EC::FourStroke450, 4, 2018},
    {"fc250(2017)", "250f", EC::FourStroke250, 5, 2017},
    {"fc250(2018)", "250f", EC::FourStroke250, 5, 2018},
    {"fc450(2017)", "450f", EC::FourStroke450, 5, 2017},
    {"fc450(2018)", "450f", EC::FourStroke450, 5, 2018},
    {"rs50cr", "50", EC::Mini50, 0, 0},
    {"rs50kx", "50", EC::Mini50, 1, 0},
    {"rs50rm", "50", EC::Mini50, 2, 0},
    {"rs50yz", "50", EC::Mini50, 3, 0},
};

// What sets an engine class apart. Spring rates are in kg/mm (see the conversions below).
struct ClassCharacter {
    float frame_mass, fork_mass, swingarm_mass;
    float fork_spring_kg_mm, shock_spring_kg_mm;
    float fork_rebound_base, shock_rebound_base;
    float primary_ratio, front_sprocket, rear_sprocket;
    float gear_ratios[kGearCount];
    float engine_inertia, clutch_stiffness, clutch_damping;
    float idle_torque, peak_torque, peak_rpm;
    float engine_braking;  // scale of the cr125's closed-throttle torque
    float shift_down_rpm, shift_up_rpm, redline_rpm;
    float rider_mass;
    int reference_year;  // the model year the class's numbers describe
    int reference_make;  // the make they describe
};

// Indexed by EngineCharacter.
const ClassCharacter kClassCharacters[] = {
    // two-stroke 125
    {3.65375f, 0.7397f, 0.5419f, 0.24f, 2.7f, 30, 600, 3.3684f, 13, 48,
     {2.385f, 1.933f, 1.588f, 1.353f, 1.2f, 1.095f}, 0.00488f, 7500, 0.75f,
     5, 15.861f, 10000, 1.0f, 9400, 12000, 12750, 4.6875f, 0, 3},
    // two-stroke 250
    {3.95f, 0.7397f, 0.5419f, 0.26f, 3.4f, 30, 600, 2.6f, 13, 48,
     {2.0f, 1.625f, 1.35f, 1.15f, 1.0f, -1}, 0.0068f, 7500, 0.75f,
     5, 28.5f, 8000, 1.2f, 6500, 9000, 9750, 5.078125f, 2012, 3},
    // four-stroke 250
    {4.24f, 0.7031f, 0.5044f, 0.25f, 3.3f, 30, 600, 3.3529f, 13, 50,
     {2.143f, 1.75f, 1.444f, 1.222f, 1.042f, -1}, 0.00488f, 7500, 0.75f,
     5, 19.345f, 9000, 1.6f, 8000, 12500, 13250, 4.6875f, 2017, 3},
    // four-stroke 350
    {4.5f, 0.7031f, 0.5025f, 0.27f, 3.5f, 31, 625, 2.76f, 13, 50,
     {2.133f, 1.706f, 1.421f, 1.211f, 1.043f, -1}, 0.0068f, 7500, 0.75f,
     5, 26.5f, 8500, 1.9f, 7000, 11500, 12750, 5.078125f, 2017, 4},
    // four-stroke 450
    {4.735f, 0.7031f, 0.5025f, 0.28f, 3.7f, 32, 650, 2.3214f, 13, 49,
     {2.133f, 1.706f, 1.421f, 1.211f, 1.043f, -1}, 0.00885f, 7500, 0.75f,
     5, 34.539f, 8000, 2.2f, 6000, 10500, 12000, 5.46875f, 2017, 0},
    // 50 cc mini
    {3.34125f, 0.7397f, 0.5419f, 0.23f, 2.7f, 30, 600, 3.7143f, 12, 55,
     {3.091f, 2.0f, 1.5f, 1.2f, 1.045f, 0.957f}, 0.00119f, 1200, 1.0f,
     2, 4.312f, 9500, 0.3f, 9400, 12000, 12750, 4.6875f, 0, 0},
};

const ClassCharacter& class_character(EngineCharacter character) {
    return kClassCharacters[int(character)];
}

// How a make departs from its class.
struct MakeCharacter {
    float torque_scale;
    int peak_rpm_steps;  // of 500 rpm
    float gear_scale;    // the whole gearbox, wider or closer
    float primary_scale;
    int rear_teeth;      // added to the class's rear sprocket
    int spring_clicks;   // one click is 0.01 kg/mm on the fork and 0.1 kg/mm on the shock
};

const MakeCharacter kMakes[] = {
    {1.000f, 0, 1.000f, 1.000f, 0, 0},    // cr, crf, rs50cr
    {1.012f, 1, 0.990f, 1.015f, -1, 1},   // kx, kx250f, kx450f, rs50kx
    {0.990f, -1, 1.010f, 0.985f, 1, -1},  // rm, rmz, rs50rm
    {1.006f, 0, 0.995f, 1.008f, 1, 0},    // yz, yz250f, yz450f, rs50yz
    {1.018f, 1, 0.995f, 1.010f, -1, 1},   // sx, sxf
    {1.010f, 0, 1.005f, 1.005f, 0, 1},    // fc
};

// Spring rate conversions (per fork leg and per shock).
constexpr double kForkKgMmPerLbfFt = 0.0007440819724087572;
constexpr double kShockKgMmPerLbfFt = 0.0014881639448175144;
constexpr double kForkSpringRangeKgMm = 0.40;
constexpr double kShockSpringRangeKgMm = 4.0;

// The published cr125 curves (entry k at k × 500 rpm), template of every other curve.
constexpr float kCr125ClosedTorque[kTorqueSamples] = {
    2, 2, 1, 0, -1, -1.2f, -1.4f, -1.6f, -1.8f, -2, -2.25f, -2.5f, -2.75f, -3, -3.33f, -3.67f,
    -4, -5, -6, -7, -8, -9, -10, -10, -11, -11, -12, -12, -13, -13, -14, -14, -15, -15, -16,
    -16, -17, -17, -18, -18, -19, -19, -20, -20, -21, -21, -22, -22, -23, -23};
constexpr float kCr125FullTorque[kTorqueSamples] = {
    5, 5, 5, 5, 5, 5.7f, 6.4f, 7.2f, 7.9f, 8.6f, 9.454f, 10.218f, 10.329f, 10.666f, 11.405f,
    12.465f, 13.262f, 14.15f, 14.764f, 15.812f, 15.966f, 15.906f, 15.756f, 15.117f, 12.736f,
    2.101f, 0, 0, -1, -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7, -7, -8, -8, -9, -9, -10,
    -10, -11, -11};
constexpr int kTemplateIdleEnd = 4;     // 2000 rpm, the last sample at idle torque
constexpr int kTemplatePeak = 20;       // 10 000 rpm
constexpr int kTemplateZero = 26;       // 13 000 rpm, the first sample past the redline
constexpr double kTemplateIdle = 5.0;
constexpr double kTemplatePeakTorque = 15.966;

double template_full_torque(double position) {
    int i = int(position);
    if (i >= kTorqueSamples - 1) return kCr125FullTorque[kTorqueSamples - 1];
    double f = position - i;
    return kCr125FullTorque[i] + (kCr125FullTorque[i + 1] - kCr125FullTorque[i]) * f;
}

// The template stretched onto a bike's idle torque, peak and redline.
void draw_full_throttle_curve(float out[kTorqueSamples], double idle, double peak,
                              double peak_rpm, double redline_rpm) {
    int peak_index = int(peak_rpm / 500.0);
    int zero_index = int(redline_rpm / 500.0) + 1;
    double rise = kTemplatePeak - kTemplateIdleEnd;
    double fall = kTemplateZero - kTemplatePeak;
    for (int k = 0; k < kTorqueSamples; ++k) {
        double value;
        if (k <= kTemplateIdleEnd) {
            value = idle;
        } else if (k < peak_index) {
            double u = double(k - kTemplateIdleEnd) / (peak_index - kTemplateIdleEnd);
            double shape = (template_full_torque(kTemplateIdleEnd + u * rise) - kTemplateIdle) /
                           (kTemplatePeakTorque - kTemplateIdle);
            value = idle + (peak - idle) * shape;
        } else if (k == peak_index) {
            value = peak;
        } else if (k <= zero_index) {
            double v = double(k - peak_index) / (zero_index - peak_index);
            value = peak * template_full_torque(kTemplatePeak + v * fall) / kTemplatePeakTorque;
        } else {
            // Over-revving: the template's −1 lbf·ft per 1000 rpm, scaled to the engine.
            value = 0.0 - double((k - zero_index) / 2) * peak / kTemplatePeakTorque;
        }
        out[k] = float(value);
    }
}

void draw_closed_throttle_curve(float out[kTorqueSamples], double engine_braking) {
    for (int k = 0; k < kTorqueSamples; ++k)
        out[k] = k < 4 ? kCr125ClosedTorque[k] : float(kCr125ClosedTorque[k] * engine_braking);
}

void set3(float out[3], float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void copy_name(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text); }

// What every bike shares: the chassis geometry, wheels, damping bases (but the high-speed
// rebound ones), the linkage, the rider's place and the standard shapes and rider models.
void set_common_parts(BikeDef& d) {
    d.front_wheel = {{0, 1.09f, 1.11f}, 0.8333f, 0.3333f, 0.40625f, 0.5f, 0.15625f};
    d.rear_wheel = {{0, 1.04f, 6.0f}, 0.75f, 0.3333f, 0.46875f, 0.5f, 0.3125f};
    set3(d.frame_centre, 0, 1.98f, 3.6f);
    set3(d.frame_box, 0.8333f, 1.6667f, 1.6667f);
    set3(d.steering_head, 0, 2.9f, 2.16f);
    set3(d.swingarm_centre, 0, 1.34f, 4.99f);
    set3(d.swingarm_pivot, 0, 1.6f, 4.08f);
    set3(d.fork_foot, 0, 1.77f, 1.59f);
    d.fork_spacing = 0.8333f;
    d.fork_length = 3.0f;
    d.fork_preload_min = 0;
    d.fork_preload_max = 0.0833f;
    d.fork_air_gap_max = 0.4167f;
    d.fork_air_gap_min = 0.25f;
    const float fork_damping[4] = {60, 60, 30, 30};
    memcpy(d.fork_damping, fork_damping, sizeof fork_damping);
    d.fork_travel = 1.0f;
    d.shock_preload_min = 0;
    d.shock_preload_max = 0.3333f;
    const float shock_damping[4] = {800, 200, 600, 150};
    memcpy(d.shock_damping, shock_damping, sizeof shock_damping);
    const float linkage[7] = {0.2837f, 0.4134f, 0.5303f, 0.75f, 0.315f, 0.4605f, 0.607f};
    memcpy(d.linkage, linkage, sizeof linkage);
    set3(d.pose_offset_a, 0, 0.0833f, 0.0833f);
    set3(d.rider_centre, 0, 4.5f, 4.12f);
    d.pose_offset_b[0] = -0.6667f;
    d.pose_offset_b[1] = 0.5f;

    copy_name(d.frame_shape, sizeof d.frame_shape, "@generic_frame.shp");
    copy_name(d.fork_upper_shape, sizeof d.fork_upper_shape, "@generic_fork_upper.shp");
    copy_name(d.fork_lower_shape, sizeof d.fork_lower_shape, "@generic_fork_lower.shp");
    copy_name(d.swingarm_shape, sizeof d.swingarm_shape, "@generic_swingarm.shp");
    copy_name(d.front_wheel_model, sizeof d.front_wheel_model, "@front_wheel.jm");
    copy_name(d.front_wheel_shape, sizeof d.front_wheel_shape, "@front_wheel.shp");
    copy_name(d.rear_wheel_model, sizeof d.rear_wheel_model, "@rear_wheel.jm");
    copy_name(d.rear_wheel_shape, sizeof d.rear_wheel_shape, "@rear_wheel.shp");
    copy_name(d.wheel_texture, sizeof d.wheel_texture, "@wheels.png");
    copy_name(d.rider_head_model, sizeof d.rider_head_model, "@rider_head.jm");
    copy_name(d.rider_head_texture, sizeof d.rider_head_texture, "@rider_head.png");
    copy_name(d.rider_body_model, sizeof d.rider_body_model, "@rider_body.jm");
    copy_name(d.rider_body_fp_model, sizeof d.rider_body_fp_model, "@rider_body_fp.jm");
    copy_name(d.rider_shape, sizeof d.rider_shape, "@generic_rider.shp");
    copy_name(d.rider_body_texture, sizeof d.rider_body_texture, "@rider_body.png");
    copy_name(d.rider_plate_model, sizeof d.rider_plate_model, "@rider_plate.jm");

    const float pose_points[kPosePointCount] = {
        0, 0.808383f, -0.943369f, -0.556f, 0.580375f, -0.654514f, 0.556f, 0.580375f,
        -0.654514f, -0.269f, -0.570887f, 0.670607f, 0.269f, -0.570887f, 0.670607f, -1.097f,
        1.145f, 0.753f, 1.097f, 1.145f, 0.753f, -0.6f, -0.557f, 0.584f, 0.6f, -0.557f, 0.584f,
        0.9f, 1.15f, 1.328f, 1.701f, -1.456f, 0.875f, 0.01f, 1.456f, 0.875f, 0.01f, -0.556f,
        0.875f, 0.01f, 0.556f, 0.875f, 0.01f, -0.269f, -2.208f, 0.01f, 0.269f, -2.208f, 0.01f,
        -0.269f, -0.88f, 0.01f, 0.269f, -0.88f, 0.01f, 0, -0.88f, 0.01f};
    memcpy(d.pose_points, pose_points, sizeof pose_points);
}

// A bike's own model and texture names, from its name with "(year)" written "_year":
// "crf250(2007)" draws "@crf250_2007_frame.jm" and "@crf250_2007.png".
void set_own_files(BikeDef& d) {
    char stem[kBikeNameBytes] = {};
    size_t n = 0;
    for (const char* c = d.name; *c && n + 1 < sizeof stem; ++c) {
        if (*c == '(') stem[n++] = '_';
        else if (*c != ')') stem[n++] = *c;
    }
    snprintf(d.frame_model, sizeof d.frame_model, "@%s_frame.jm", stem);
    snprintf(d.bike_texture, sizeof d.bike_texture, "@%s.png", stem);
    snprintf(d.fork_upper_model, sizeof d.fork_upper_model, "@%s_fork_upper.jm", stem);
    snprintf(d.fork_lower_model, sizeof d.fork_lower_model, "@%s_fork_lower.jm", stem);
    snprintf(d.swingarm_model, sizeof d.swingarm_model, "@%s_swingarm.jm", stem);
    snprintf(d.side_plates_model, sizeof d.side_plates_model, "@%s_side_plates.jm", stem);
    snprintf(d.front_plate_model, sizeof d.front_plate_model, "@%s_front_plate.jm", stem);
}

float round_to(double value, double step) { return float(std::floor(value / step + 0.5) * step); }

BikeDef generate_bike(const BikeEntry& entry) {
    const ClassCharacter& c = class_character(entry.character);
    // The class's numbers describe one make; other makes differ from it by their character.
    const MakeCharacter& m = kMakes[entry.make];
    const MakeCharacter& base = kMakes[c.reference_make];
    int years = entry.year && c.reference_year ? entry.year - c.reference_year : 0;
    int spring_clicks = m.spring_clicks - base.spring_clicks;

    BikeDef d{};
    copy_name(d.name, sizeof d.name, entry.name);
    copy_name(d.engine_class, sizeof d.engine_class, entry.engine_class);
    set_common_parts(d);
    set_own_files(d);

    d.frame_mass = round_to(c.frame_mass * (1.0 - 0.004 * years), 1e-5);
    d.fork_mass = c.fork_mass;
    d.swingarm_mass = c.swingarm_mass;
    double fork_kg_mm = c.fork_spring_kg_mm + 0.01 * spring_clicks;
    double shock_kg_mm = c.shock_spring_kg_mm + 0.1 * spring_clicks;
    d.fork_spring_soft = round_to(fork_kg_mm / kForkKgMmPerLbfFt, 0.01);
    d.fork_spring_hard = round_to((fork_kg_mm + kForkSpringRangeKgMm) / kForkKgMmPerLbfFt, 0.01);
    d.shock_spring_soft = round_to(shock_kg_mm / kShockKgMmPerLbfFt, 0.01);
    d.shock_spring_hard =
        round_to((shock_kg_mm + kShockSpringRangeKgMm) / kShockKgMmPerLbfFt, 0.01);
    d.fork_damping[HighSpeedRebound] = c.fork_rebound_base;
    d.shock_damping[HighSpeedRebound] = c.shock_rebound_base;

    d.primary_ratio = round_to(c.primary_ratio * m.primary_scale / base.primary_scale, 1e-4);
    d.front_sprocket = c.front_sprocket;
    d.rear_sprocket = c.rear_sprocket + float(m.rear_teeth - base.rear_teeth);
    double gear_scale = m.gear_scale / base.gear_scale;
    for (int g = 0; g < kGearCount; ++g)
        d.gear_ratios[g] = c.gear_ratios[g] > 0 ? round_to(c.gear_ratios[g] * gear_scale, 1e-3)
                                                : -1.0f;
    d.engine_inertia = c.engine_inertia;
    d.clutch_stiffness = c.clutch_stiffness;
    d.clutch_damping = c.clutch_damping;
    d.shift_down_rpm = c.shift_down_rpm;
    d.shift_up_rpm = c.shift_up_rpm;
    d.redline_rpm = c.redline_rpm;
    d.rider_mass = c.rider_mass;

    double peak = round_to(
        c.peak_torque * m.torque_scale / base.torque_scale * (1.0 + 0.01 * years), 1e-3);
    double peak_rpm = c.peak_rpm + 500.0 * (m.peak_rpm_steps - base.peak_rpm_steps);
    draw_full_throttle_curve(d.full_throttle_torque, c.idle_torque, peak, peak_rpm,
                             c.redline_rpm);
    draw_closed_throttle_curve(d.closed_throttle_torque, c.engine_braking);
    return d;
}

// The published rows' numbers.
struct PublishedRow {
    const char* name;
    float frame_mass, fork_mass, swingarm_mass;
    float fork_spring_soft, fork_spring_hard, shock_spring_soft, shock_spring_hard;
    float fork_rebound_base, shock_rebound_base;
    float primary_ratio, front_sprocket, rear_sprocket;
    float gear_ratios[kGearCount];
    float engine_inertia, clutch_stiffness, clutch_damping;
    float peak_torque, peak_rpm;
    float shift_down_rpm, shift_up_rpm, redline_rpm;
    float rider_mass;
};

const PublishedRow kPublishedRows[] = {
    {"cr125", 3.65375f, 0.7397f, 0.5419f, 322.545f, 860.12f, 1814.32f, 4502.19f, 30, 600,
     3.15f, 13, 52, {2.357f, 1.867f, 1.579f, 1.294f, 1.133f, -1}, 0.00488f, 7500, 0.75f,
     15.966f, 10000, 9400, 12000, 12750, 4.6875f},
    {"yz125", 3.65375f, 0.7397f, 0.5419f, 322.545f, 860.12f, 1814.32f, 4502.19f, 30, 600,
     3.3684f, 13, 48, {2.385f, 1.933f, 1.588f, 1.353f, 1.2f, 1.095f}, 0.00488f, 7500, 0.75f,
     15.861f, 10000, 9400, 12000, 12750, 4.6875f},
    {"yz250f(2017)", 4.24f, 0.7031f, 0.5044f, 335.98f, 873.56f, 2217.50f, 4905.37f, 30, 600,
     3.3529f, 13, 50, {2.143f, 1.75f, 1.444f, 1.222f, 1.042f, -1}, 0.00488f, 7500, 0.75f,
     19.345f, 9000, 8000, 12500, 13250, 4.6875f},
    {"crf450(2017)", 4.735f, 0.7031f, 0.5025f, 376.30f, 913.88f, 2486.29f, 5174.16f, 32, 650,
     2.3214f, 13, 49, {2.133f, 1.706f, 1.421f, 1.211f, 1.043f, -1}, 0.00885f, 7500, 0.75f,
     34.539f, 8000, 6000, 10500, 12000, 5.46875f},
    {"rs50cr", 3.34125f, 0.7397f, 0.5419f, 309.11f, 846.68f, 1814.32f, 4502.19f, 30, 600,
     3.7143f, 12, 55, {3.091f, 2.0f, 1.5f, 1.2f, 1.045f, 0.957f}, 0.00119f, 1200, 1.0f,
     4.312f, 9500, 9400, 12000, 12750, 4.6875f},
};

void apply_published_row(BikeDef& d, const PublishedRow& p, double idle_torque) {
    d.frame_mass = p.frame_mass;
    d.fork_mass = p.fork_mass;
    d.swingarm_mass = p.swingarm_mass;
    d.fork_spring_soft = p.fork_spring_soft;
    d.fork_spring_hard = p.fork_spring_hard;
    d.shock_spring_soft = p.shock_spring_soft;
    d.shock_spring_hard = p.shock_spring_hard;
    d.fork_damping[HighSpeedRebound] = p.fork_rebound_base;
    d.shock_damping[HighSpeedRebound] = p.shock_rebound_base;
    d.primary_ratio = p.primary_ratio;
    d.front_sprocket = p.front_sprocket;
    d.rear_sprocket = p.rear_sprocket;
    memcpy(d.gear_ratios, p.gear_ratios, sizeof d.gear_ratios);
    d.engine_inertia = p.engine_inertia;
    d.clutch_stiffness = p.clutch_stiffness;
    d.clutch_damping = p.clutch_damping;
    d.shift_down_rpm = p.shift_down_rpm;
    d.shift_up_rpm = p.shift_up_rpm;
    d.redline_rpm = p.redline_rpm;
    d.rider_mass = p.rider_mass;
    draw_full_throttle_curve(d.full_throttle_torque, idle_torque, p.peak_torque, p.peak_rpm,
                             p.redline_rpm);
}

}  // namespace

BikeTable build_bike_table() {
    BikeTable table{};
    for (int i = 0; i < kBikeDefCount; ++i) {
        const BikeEntry& entry = kBikeEntries[i];
        BikeDef& d = table.defs[size_t(i)];
        d = generate_bike(entry);
        for (const PublishedRow& row : kPublishedRows)
            if (strcmp(row.name, entry.name) == 0)
                apply_published_row(d, row, class_character(entry.character).idle_torque);
    }
    // The cr125's curves are published in full.
    memcpy(table.defs[0].closed_throttle_torque, kCr125ClosedTorque, sizeof kCr125ClosedTorque);
    memcpy(table.defs[0].full_throttle_torque, kCr125FullTorque, sizeof kCr125FullTorque);
    return table;
}

#include "bike/drivetrain.h"

#include <cmath>

#include "bike/bike_def.h"
#include "bike/rider.h"

namespace {

float clamp(float v, float lo, float hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }

}  // namespace

float torque_map(const BikeDef& def, float rpm, float throttle) {
    float x = clamp(rpm * 0.002f, 0, kTorqueSamples - 1);
    int i = int(std::floor(x));
    int j = i + 1 < kTorqueSamples ? i + 1 : kTorqueSamples - 1;
    float f = x - float(i);
    const float* closed = def.closed_throttle_torque;
    const float* open = def.full_throttle_torque;
    float c = closed[i] + (closed[j] - closed[i]) * f;
    float o = open[i] + (open[j] - open[i]) * f;
    return c + (o - c) * throttle;
}

float overall_ratio(const Rider& rider) {
    const BikeDef& def = bike_def(rider.bike);
    return bike_gear_ratio(rider.bike, rider.gear) * def.primary_ratio * rider.setup.final_drive;
}

void set_sprockets(Rider& rider, float front_adjustment, float rear_adjustment) {
    const BikeDef& def = bike_def(rider.bike);
    rider.setup.front_sprocket_adjustment = clamp(front_adjustment, -2, 2);
    rider.setup.rear_sprocket_adjustment = clamp(rear_adjustment, -2, 2);
    // Whole teeth, and never fewer than 3.
    auto teeth = [](float stock, float adjustment) {
        return std::fmax(3.0f, std::floor(stock + adjustment));
    };
    rider.setup.final_drive = teeth(def.rear_sprocket, rider.setup.rear_sprocket_adjustment) /
                              teeth(def.front_sprocket, rider.setup.front_sprocket_adjustment);
}

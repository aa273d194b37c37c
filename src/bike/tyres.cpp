/*
 * Keeps the wheel contact records of posed riders current by probing the terrain, at most once per
 * tic.
 */
#include "bike/tyres.h"

#include "bike/rider.h"
#include "track/terrain_contact.h"

void probe_wheels(Rider& rider, const HeightField& ground, int32_t tic) {
    if (rider.simulated || rider.wheel_probe_tic == tic) return;
    // Stamped before the loop, so any repeat call in this tic returns at once.
    rider.wheel_probe_tic = tic;
    for (WheelContact& wheel : rider.wheels) {
        if (!wheel_terrain_probe(ground, wheel)) {
            wheel.depth = 0;
            continue;
        }
        dVector3 v;
        dBodyGetPointVel(wheel.body, wheel.point.x, wheel.point.y, wheel.point.z, v);
        wheel.velocity = {v[0], v[1], v[2]};
    }
}

#pragma once
// Replayed riders: posing a rider from its snapshots, and pulling an awake replayed rider (one
// another rider has touched) toward them while it is simulated.
#include <ode/ode.h>

#include "bike/rider.h"
#include "bike/rider_snapshot.h"
#include "core/math.h"

struct HeightField;

// The snapshots a replayed rider is shown from this tic: the target (interpolated) and the two
// recorded neighbours it lies between, `span` tics apart.
struct ReplayFrames {
    const RiderSnapshot* target;
    const RiderSnapshot* older;
    const RiderSnapshot* newer;
    int span;
    int version;  // 5 for live data, else the demo's own version
};

// Where each of the seven bodies goes for a decoded snapshot.
struct BodyPose {
    Vec3 position;
    dMatrix3 rotation;
};
struct RiderPose {
    BodyPose bodies[kRiderBodyCount];
};
RiderPose rider_pose_of(int bike, const SnapshotPose& snapshot);

// Puts every body where the snapshot says and takes its state: gear, throttle, engine speed and
// whether the rider is down (detaching or re-attaching the rider body).
void pose_from_snapshot(Rider& rider, const RiderSnapshot& snapshot, int version,
                        SnapshotSpace space);

// A replayed rider at or below solidity 0.25 for one tic: posed from the target, moving as the
// neighbours say it moves (so drawing, sound and contacts see the motion), lifted out of the
// ground at its rear wheel, and dabbing while the snapshot says so or it is down.
void pose_replayed_rider(Rider& rider, const ReplayFrames& frames, const HeightField& terrain);

// An awake replayed rider (solidity above 0.25) for one tic: a spring and damper on the frame
// toward the target pose, stiffer the lower the solidity, its controls from the target's state,
// and falls and recoveries as the target shows them.
void pull_toward_snapshot(Rider& rider, const ReplayFrames& frames, const HeightField& terrain);

// The rotation vector (axis times angle 0..π, world coordinates) of the rotation that carries
// orientation A onto B, both rotation matrices; 0 when they are the same.
Vec3 rotation_vector_between(const dReal* a, const dReal* b);

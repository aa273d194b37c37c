#pragma once
// The standard collision shapes every bike and the starting gate use. They are sized from the
// bikes' shared geometry: at rest a bike touches the ground only with its tyres (the frame's
// lowest sphere is well over a foot up), a fallen rider lies on head, torso and hips, the
// wheels carry spheres round the tyre, and a raised gate segment catches a front wheel while a
// dropped one lies flat enough to roll over.
#include <string>
#include <vector>

#include "bike/bike_def.h"
#include "track/collision_shape.h"

struct StandardShape {
    std::string file;  // the data name without "@"
    std::vector<ShapePrimitive> primitives;
};

// The seven shapes of the fixed-file check, in its order, then the starting-gate segment.
std::vector<StandardShape> standard_shapes(const BikeDef& bike);

// The gate segment alone, in statue coordinates: hinged at the statue's origin, +z toward the
// riders behind it. Dropped (its resting orientation) it lies on the ground reaching toward the
// riders; raising it turns it up about the hinge by 3*pi/16, so its far edge lifts in front of
// the front wheel and overhangs it.
std::vector<ShapePrimitive> gate_segment_shape();

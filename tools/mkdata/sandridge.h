#pragma once
// The default track "sandridge", "Sand Ridge": a sandy course of some 3900 ft over big rolling
// hills in a 1024 x 1024 ft field (k = 9, spacing 1 ft), with a long start straight, bermed
// sweepers, sand whoops and a few jumps.
#include "course.h"
#include "rabbithill.h"

Course make_sandridge_course();
TrackPlan sandridge_plan();

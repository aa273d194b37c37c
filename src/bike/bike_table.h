#pragma once
// Building the built-in bike table (kept apart from the lookups so tests can inspect a freshly
// built table).
#include <array>

#include "bike/bike_def.h"

struct BikeTable {
    std::array<BikeDef, kBikeDefCount> defs;
};

BikeTable build_bike_table();

#pragma once
// How a rider looks (models, textures, the number plate) belongs to the renderer, which hands
// its loader to the race with the race's services. Without one riders have no appearance, so
// riders can be created, raced and replayed without a window or a GL context.
#include "bike/bike_def.h"
#include "bike/rider.h"

struct RiderAppearanceOps {
    // Fills rider.appearance; texture names in `gear` may be null for the bike's defaults.
    void (*load)(Rider& rider, const BikeDef& def, const RiderGear& gear);
    // Releases what load made (the number-plate texture); the caches keep models and textures.
    void (*release)(Rider& rider);
};

/*
 * Folds the race tic, then each present rider's slot and the position, rotation rows and
 * velocities of its non-null bodies, then the terrain heights, into one 64-bit FNV-1a value. The
 * order of folding is part of the result.
 */
#include "race/race_hash.h"

#include <cstring>

namespace {

// 64-bit FNV-1a over the exact bytes of each value.
struct Fnv64 {
    uint64_t h = 0xcbf29ce484222325ull;

    void bytes(const void* data, size_t size) {
        auto p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            h ^= p[i];
            h *= 0x100000001b3ull;
        }
    }
    template <typename T>
    void value(T v) { bytes(&v, sizeof v); }
    void reals(const dReal* v, int count) { bytes(v, sizeof(dReal) * size_t(count)); }
};

}  // namespace

uint64_t race_state_hash(const RaceState& race, const HeightField* terrain) {
    Fnv64 f;
    f.value(race.tic);
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        const Rider* rider = race.slots[size_t(slot)].rider;
        if (!rider) continue;
        // The slot is folded in so that identical riders in different slots hash differently.
        f.value(slot);
        for (dBodyID body : rider->bodies) {
            if (!body) continue;
            f.reals(dBodyGetPosition(body), 3);
            // The rotation is 3 rows of 4 reals; the fourth of each row is padding.
            const dReal* r = dBodyGetRotation(body);
            for (int row = 0; row < 3; ++row) f.reals(r + 4 * row, 3);
            f.reals(dBodyGetLinearVel(body), 3);
            f.reals(dBodyGetAngularVel(body), 3);
        }
    }
    // With a null terrain, only the tic and the riders are hashed.
    if (terrain) f.bytes(terrain->heights.data(), terrain->heights.size() * sizeof(float));
    return f.h;
}

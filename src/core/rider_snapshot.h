#pragma once
// A RiderSnapshot: one rider's pose packed into 39 bytes. Demos, the network and the per-slot
// state histories carry snapshots; packing and unpacking belong to the rider's own code.
#include <array>
#include <cstdint>

inline constexpr int kRiderSnapshotBytes = 39;

struct RiderSnapshot {
    std::array<uint8_t, kRiderSnapshotBytes> bytes{};
};

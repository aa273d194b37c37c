#pragma once
// Billboards: textured upright quads that always face the viewer (trees, banners, spectators,
// flaggers). The same table holds the roost particles' quads: its first 2000 entries belong to
// the roost pool, then come the flaggers' billboards, then the track's "billboards" file.
#include <cstdint>
#include <vector>

#include "track/track_services.h"

inline constexpr int kRoostBillboards = 2000;

struct Billboard {
    float x = 0, y = 0, z = 0;  // bottom centre of the quad; y absolute
    float height = 1;           // feet
    float given_y = 0;          // the height above the terrain as read, kept for saving
    float aspect = 1;           // width / height
    int32_t sort_key = 0;       // scratch for the scene's back-to-front ordering
    TextureId texture = 0;      // 0 = not drawn
    uint8_t colour[4] = {255, 255, 255, 255};  // alpha 0 = not drawn
};

struct BillboardTable {
    std::vector<Billboard> billboards;  // roost quads, flaggers, then the billboards file
    int first_track_billboard = 0;      // the first billboard of the file; scripts count from it
};

// The table a freshly loaded track starts with: the roost pool's blank quads.
inline void reset_billboard_table(BillboardTable& table) {
    table.billboards.assign(kRoostBillboards, Billboard{});
    table.first_track_billboard = kRoostBillboards;
}

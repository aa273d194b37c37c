#pragma once
// Billboards: textured upright quads that always face the viewer (trees, banners, spectators,
// flaggers). The same table holds the roost particles' quads: its first 2000 entries belong to
// the roost pool, then come the flaggers' billboards, then the track's "billboards" file.
//
// The "billboards" file: records "[x y z] height aspect texture", y being the height above the
// terrain, read until one fails to parse. A texture field "#rrggbb#name" tints the billboard with
// that colour and names the texture after the second '#'.
#include <cstdint>
#include <string>
#include <vector>

#include "track/track_services.h"

inline constexpr int kRoostBillboards = 2000;
// Far above any track's trees and banners; a file with more is damaged.
inline constexpr int kMaxFileBillboards = 100000;

struct Billboard {
    float x = 0, y = 0, z = 0;  // bottom centre of the quad; y absolute
    float height = 1;           // feet
    float given_y = 0;          // the height above the terrain as read, kept for saving
    float aspect = 1;           // width / height
    int32_t sort_key = 0;       // scratch for the scene's back-to-front ordering
    TextureId texture = 0;      // 0 = not drawn
    uint8_t colour[4] = {255, 255, 255, 255};  // alpha 0 = not drawn
    std::string texture_name;   // "" = none; kept for saving
    bool operator==(const Billboard&) const = default;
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

struct Stream;
struct HeightField;
struct LoadingProgress;

// Splits a texture field into its colour and texture name: "#rrggbb#name" gives the colour
// (alpha 255) and "name"; anything else is the name itself in white. True when it had a colour.
bool split_colour_prefix(const std::string& field, uint8_t colour[4], std::string& name);

// Appends a billboard standing `y` ft above the terrain at (x, z), its texture field parsed for
// a colour and its texture loaded (a name that is not a data name is refused and left out).
// Returns its index.
int add_billboard(BillboardTable& table, const HeightField& hf, const TrackServices& services,
                  float x, float y, float z, float height, float aspect, const std::string& texture);

// Reads "billboards" records until one fails to parse. A record with numbers out of range or a
// texture that is not a data name is reported and skipped.
void read_billboards(Stream* stream, BillboardTable& table, const HeightField& hf,
                     const TrackServices& services, LoadingProgress& progress);
// The file's text: every billboard from the first track billboard on that has a texture name.
std::string billboards_text(const BillboardTable& table);
// Saves the file into the track directory `dir`; reports "Can't open 'billboards'" on failure.
bool save_billboards(const BillboardTable& table, const std::string& dir);

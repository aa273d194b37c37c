#pragma once
// Tracks: the list of installed tracks, and the one loaded track with its ground, timing gates
// and statues. Loading runs in a fixed order with progress on the loading screen and computes the
// track digest, which tells a race server whether two players have the same track: it covers
// terrain.hf, terrain.png, texturelist, tilemap, tileinfo, timing_gates, statues and every
// statue model file, as decoded (so a compressed copy has the digest of the plain one).
#include <string>
#include <vector>

#include "core/ripemd160.h"
#include "track/billboards.h"
#include "track/deformation.h"
#include "track/flaggers.h"
#include "track/height_field.h"
#include "track/lighting.h"
#include "track/loading_progress.h"
#include "track/statues.h"
#include "track/timing_gates.h"
#include "track/track_cameras.h"
#include "track/track_services.h"

struct TrackList {
    // Parallel arrays sorted together by display name: each track's directory (a data name
    // without "@" or a trailing '/') and the name shown for it.
    std::vector<std::string> dirs;
    std::vector<std::string> names;
};

struct Track {
    std::string dir;  // the selected directory; empty when none is selected
    std::string display_name;
    bool loaded = false;
    HeightField hf;
    ErosionQueue erosion;  // ruts waiting to be applied to hf
    TimingGates gates;
    StatueTable statues;
    BillboardTable billboards;  // the roost quads first, then flaggers and the file's
    Flaggers flaggers;
    LightingSettings lighting;
    TrackCameras cameras;
    TextureId map_texture = 0;  // the overhead map
    Digest160 hash{};
    LoadingProgress progress;
};

// Lists every directory of the file index that holds a "terrain.hf" (plain, compressed or
// scrambled), named by the first line of its "desc" file or else by the directory. A track whose
// required files are missing or malformed is reported and left out. False when no track is left.
bool find_tracks(TrackList& list, const TrackServices& services);

// The display name of a directory: its list entry's, or the directory itself.
std::string track_display_name(const TrackList& list, const std::string& dir);

// Loads the selected directory `track.dir`, unloading whatever was loaded first. On failure the
// track is left unloaded and unselected.
bool load_track(Track& track, const TrackList& list, const TrackServices& services);

// Frees everything the loaded track holds; the selection stays.
void unload_track(Track& track);

// Writes "<dir>.trackinfo" beside the track directory (in the home) and says so on screen.
// Nothing happens when no track is selected.
bool save_track_info(const Track& track);

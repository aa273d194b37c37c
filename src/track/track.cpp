/*
 * Finds the installed tracks and loads one into a Track. find_tracks turns file index names that
 * end in a terrain height field into track directories, drops duplicates and tracks that fail a
 * quick check, and sorts the rest by display name. load_track reads the track's files in a set
 * order, since later parts use earlier ones: the height field comes before the timing gates and
 * statues that stand on it, and the timing gates come before the flaggers, which need the
 * checkpoint count. Along the way it hashes the track's files into track.hash, which
 * save_track_info writes out together with the lap layout.
 */
#include "track/track.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/messages.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "platform/log.h"
#include "track/terrain_files.h"
#include "track/track_files.h"

namespace {

// A display name is one line of a text file; longer than this it is surely not a name.
constexpr size_t kMaxDisplayName = 1023;

// Case-insensitive suffix test; a suffix longer than the text never matches.
bool ends_with_no_case(const std::string& text, const char* suffix) {
    size_t n = strlen(suffix);
    if (text.size() < n) return false;
    for (size_t k = 0; k < n; ++k)
        if (tolower(static_cast<unsigned char>(text[text.size() - n + k])) !=
            tolower(static_cast<unsigned char>(suffix[k])))
            return false;
    return true;
}

// The track directory a file index name marks, or "" when it marks none.
std::string track_dir_of(const std::string& name) {
    // Any of the four stored forms marks a track, so "tracks/foo/terrain.hf.gz" gives
    // "tracks/foo". The leading '/' keeps a name such as "myterrain.hf" from matching.
    static constexpr const char* kMarkers[] = {"/terrain.hf", "/terrain.hf.gz",
                                               "/terrain.hf.scram", "/terrain.hf.gz.scram"};
    for (const char* marker : kMarkers)
        if (ends_with_no_case(name, marker)) return name.substr(0, name.rfind('/'));
    return "";
}

// The first line of the track's "desc" file: everything up to the end of the file, a carriage
// return, a line feed or a zero byte. Without the file, the directory name.
std::string read_display_name(const std::string& dir) {
    UniqueStream desc(stream_open(("@" + dir + "/desc").c_str(), "rb"));
    if (!desc) return dir;
    std::string name;
    int c;
    // read_char must return more than 0 to continue, so a zero byte ends the name as well as the
    // end of data does. A desc file whose first line is empty gives an empty name, not the
    // directory.
    while ((c = read_char(desc.get())) > 0 && c != '\r' && c != '\n' && name.size() < kMaxDisplayName)
        name += char(c);
    return name;
}

// Why a track cannot be loaded, checked cheaply before it is listed; "" when it looks sound.
std::string track_problem(const std::string& dir) {
    // Demo and results headers separate their fields with "|" and end lines with a line feed.
    if (dir.find_first_of("|\r\n") != std::string::npos)
        return "its folder name has a \"|\" or a line break";
    std::string at = "@" + dir;
    // The checks run in this order, and the first failure is the one reported.
    UniqueStream terrain = open_track_file(at, "terrain.hf", false);
    TerrainHeader header;
    if (!terrain) return "terrain.hf cannot be opened";
    if (!read_terrain_header(terrain.get(), header)) return "terrain.hf has a bad header";
    if (!open_track_file(at, "tilemap", false)) return "it has no tilemap";
    // Either shading file will do.
    if (!open_track_file(at, "shadingx2.ppm", false) && !open_track_file(at, "shading.ppm", false))
        return "it has no shading.ppm";
    if (!open_track_file(at, "tileinfo", false) && !open_track_file(at, "texturelist", false))
        return "it has neither tileinfo nor texturelist";
    return "";
}

// Display names compare letter by letter without case.
bool name_before(const std::string& a, const std::string& b) {
    // When the names are equal up to the shorter length, the shorter one comes first: "Abc" sorts
    // before "abcd".
    size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        int ca = tolower(static_cast<unsigned char>(a[k]));
        int cb = tolower(static_cast<unsigned char>(b[k]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

void feed(Ripemd160& digest, Stream* stream) {
    // Reads 1024-byte blocks until read_bytes returns 0.
    uint8_t block[1024];
    size_t got;
    while ((got = read_bytes(stream, block, sizeof block)) > 0) ripemd160_update(digest, block, got);
}

void feed_file(Ripemd160& digest, const std::string& name) {
    UniqueStream stream(stream_open(name.c_str(), "rb"));
    // A file that cannot be opened adds nothing to the digest.
    if (stream) feed(digest, stream.get());
}

void load_track_flaggers(Track& track, const std::string& dir, const TrackServices& services) {
    // Flaggers are read into the billboard table as well and need the checkpoint count, so this
    // runs after the timing gates and before the track's own billboards.
    begin_step(track.progress, services, "Loading flaggers");
    if (UniqueStream flaggers = open_track_file(dir, "flaggers", false))
        read_flaggers(flaggers.get(), track.flaggers, track.billboards, track.hf,
                      int(track.gates.checkpoints.size()), services);
    end_step(services, "Loading flaggers");
}

}  // namespace

bool find_tracks(TrackList& list, const TrackServices& services) {
    list = TrackList{};
    std::vector<std::string> dirs;
    // file_index returns a list ended by a null pointer.
    for (const char* const* name = file_index(); *name; ++name) {
        std::string dir = track_dir_of(*name);
        // A track stored in more than one form (plain and compressed) is listed once.
        if (dir.empty() || std::any_of(dirs.begin(), dirs.end(), [&](const std::string& d) {
                return compare_names(d, dir) == 0;
            }))
            continue;
        dirs.push_back(dir);
    }

    struct Entry {
        std::string dir, name;
    };
    std::vector<Entry> entries;
    // Each candidate is checked before it is listed, and keep_alive, when set, gets a running
    // count.
    for (size_t t = 0; t < dirs.size(); ++t) {
        char counter[64];
        snprintf(counter, sizeof counter, "Finding tracks (%zu)", t + 1);
        if (services.keep_alive) services.keep_alive(counter);
        std::string problem = track_problem(dirs[t]);
        if (!problem.empty()) {
            char message[1200];
            // %.900s keeps the message inside its 1200-byte buffer.
            snprintf(message, sizeof message, "Track '%.900s' left out: %s", dirs[t].c_str(),
                     problem.c_str());
            print_message(message);
            continue;
        }
        entries.push_back({dirs[t], read_display_name(dirs[t])});
    }
    // Stable, so that names differing only in case keep their index order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return name_before(a.name, b.name); });
    for (const Entry& e : entries) {
        list.dirs.push_back(e.dir);
        list.names.push_back(e.name);
        if (services.debug_level > 0) log_printf("%s -> %s\n", e.dir.c_str(), e.name.c_str());
    }
    // False when no track passed the checks.
    return !list.dirs.empty();
}

std::string track_display_name(const TrackList& list, const std::string& dir) {
    // Exact match on the directory; an unknown directory serves as its own display name.
    for (size_t t = 0; t < list.dirs.size(); ++t)
        if (list.dirs[t] == dir) return list.names[t];
    return dir;
}

bool load_track(Track& track, const TrackList& list, const TrackServices& services) {
    // Loading over a loaded track releases it first.
    if (track.loaded) unload_track(track);
    track.display_name = track_display_name(list, track.dir);
    const std::string dir = "@" + track.dir;
    Ripemd160 digest;
    ripemd160_init(digest);

    begin_step(track.progress, services, "Scanning");
    // These five files are hashed in this fixed order before loading starts, and the feeding order
    // is part of the hash.
    for (const char* name : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"}) {
        step_tick(track.progress, services, "Scanning");
        feed_file(digest, dir + "/" + name);
    }
    end_step(services, "Scanning");
    if (services.debug_level > 0) log_printf("Loading '%s'\n", dir.c_str());

    // Ruts waiting for the old ground do not belong on the new one.
    clear_erosion_queue(track.erosion);
    {
        UniqueStream lighting = open_track_file(dir, "lighting", false);
        // read_lighting runs whether or not the file opened.
        read_lighting(lighting.get(), track.lighting, services, track.progress);
    }
    // A height field failure clears dir and display_name while loaded stays false, so
    // save_track_info then refuses to write.
    if (!load_height_field(track.hf, dir, services, track.progress)) {
        track.dir.clear();
        track.display_name.clear();
        return false;
    }

    // Timing gates come after the height field because their start positions add gate-segment
    // statues on it.
    feed_file(digest, dir + "/timing_gates");
    if (UniqueStream gates = open_track_file(dir, "timing_gates", false))
        read_timing_gates(gates.get(), track.gates, track.statues, track.hf, services);

    // The reset table and the flaggers' billboards come before first_track_billboard, which marks
    // where the track's own billboards begin.
    reset_billboard_table(track.billboards);
    load_track_flaggers(track, dir, services);
    track.billboards.first_track_billboard = int(track.billboards.billboards.size());
    if (UniqueStream billboards = open_track_file(dir, "billboards", false)) {
        begin_step(track.progress, services, "Loading billboards");
        read_billboards(billboards.get(), track.billboards, track.hf, services, track.progress);
        end_step(services, "Loading billboards");
    }

    feed_file(digest, dir + "/statues");
    // Set after the timing gates, so the gate segments count among the statues before
    // first_track_statue.
    track.statues.first_track_statue = int(track.statues.statues.size());
    if (UniqueStream statues = open_track_file(dir, "statues", false)) {
        begin_step(track.progress, services, "Loading statues");
        read_statues(statues.get(), track.statues, track.hf, services, track.progress);
        end_step(services, "Loading statues");
    }

    begin_step(track.progress, services, "Loading map");
    track.map_texture = load_track_texture(services, dir + "/map.png");
    end_step(services, "Loading map");

    // Filled once every statue is in the table, gate segments included.
    statue_buckets_fill(track.statues, track.hf.extent);
    {
        UniqueStream cameras = open_track_file(dir, "cameras", false);
        read_track_cameras(cameras.get(), track.cameras, track.hf, services.debug_level > 0);
    }

    // Each statue model once, in the order the statues first use it.
    std::vector<std::string> models;
    // Gate segments' models are included; empty names are skipped.
    for (const Statue& statue : track.statues.statues) {
        if (statue.model_name.empty() ||
            std::find(models.begin(), models.end(), statue.model_name) != models.end())
            continue;
        models.push_back(statue.model_name);
        feed_file(digest, statue.model_name);
    }

    // The hash covers, in order: the five scanned files, timing_gates, statues, then each distinct
    // statue model.
    track.hash = ripemd160_final(digest);
    track.loaded = true;
    return true;
}

void unload_track(Track& track) {
    log_printf("Deallocating track\n");
    // Each part goes back to its default, and the height field is released through
    // free_height_field. dir and display_name are left unchanged.
    track.gates = TimingGates{};
    track.statues = StatueTable{};
    track.billboards = BillboardTable{};
    track.flaggers = Flaggers{};
    track.lighting = LightingSettings{};
    track.cameras = TrackCameras{};
    free_height_field(track.hf);
    track.map_texture = 0;
    track.hash = Digest160{};
    track.loaded = false;
    log_printf("Finished deallocating track\n");
}

bool save_track_info(const Track& track) {
    // Nothing is saved for a track without a directory, such as after a failed load.
    if (track.dir.empty()) return false;
    std::string text;
    append_format(text, "dir=%s\n", track.dir.c_str());
    append_format(text, "longname=%s\n", track.display_name.c_str());
    append_format(text, "firstlap=%d\n", track.gates.first_lap_gates);
    append_format(text, "normallap=%d\n", track.gates.gates_per_lap);
    // gatecount is the number of checkpoints, not the length of a lap order.
    append_format(text, "gatecount=%d\n", int(track.gates.checkpoints.size()));
    text += "hash=" + digest_hex(track.hash) + "\n";

    std::string name = track.dir + ".trackinfo";
    char message[1100];
    // The file is named after the track directory with ".trackinfo" appended, and a message
    // reports success or failure either way.
    bool saved = save_data_file("@" + name, text);
    if (saved)
        snprintf(message, sizeof message, "Track info saved to %.1000s", name.c_str());
    else
        snprintf(message, sizeof message, "Can't open '%.1000s'", name.c_str());
    print_message(message);
    return saved;
}

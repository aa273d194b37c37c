/*
 * Reads, builds and writes the track's billboard records. read_billboards parses each record,
 * skips those with out-of-range numbers or a refused texture name, and passes the rest to
 * add_billboard. add_billboard splits off the colour prefix, loads the texture and stands the quad
 * on the terrain. billboards_text turns the file's part of the table back into records, writing
 * the height above the terrain as it was read rather than the absolute y. Entries before
 * first_track_billboard are never written.
 */
#include "track/billboards.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/messages.h"
#include "files/stream.h"
#include "track/height_field.h"
#include "track/loading_progress.h"
#include "track/track_files.h"

namespace {

// Accepts either letter case, so "#FF8000#" and "#ff8000#" give the same colour.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Sizes and places a player could mean; beyond them a record is damaged (and a huge quad would
// cover the whole view).
bool sane_billboard(float x, float y, float z, float height, float aspect) {
    // Each value must be finite; the ranges below also refuse a negative height or aspect but
    // allow zero.
    for (float v : {x, y, z, height, aspect})
        if (!std::isfinite(v)) return false;
    // For example a record at x = 2e6 or with height 5000 is refused, while y may be negative down
    // to -1e5.
    return std::fabs(x) <= 1e6f && std::fabs(z) <= 1e6f && std::fabs(y) <= 1e5f && height >= 0 &&
           height <= 4096 && aspect >= 0 && aspect <= 256;
}

}  // namespace

bool split_colour_prefix(const std::string& field, uint8_t colour[4], std::string& name) {
    // White with alpha 255 is the default, so a field without a prefix draws untinted; alpha is
    // never changed here.
    colour[0] = colour[1] = colour[2] = colour[3] = 255;
    // "#rrggbb#" is exactly 8 characters, so "#ff0000#" alone passes and gives an empty name.
    bool prefixed = field.size() >= 8 && field[0] == '#' && field[7] == '#';
    // All six characters between the hashes must be hex digits; "#gg0000#tree" is taken whole as a
    // name.
    for (size_t k = 1; prefixed && k < 7; ++k) prefixed = is_hex(field[k]);
    if (!prefixed) {
        name = field;
        return false;
    }
    // Six hex digits fit in 24 bits: "ff8000" gives 0xff8000.
    unsigned long rgb = strtoul(field.substr(1, 6).c_str(), nullptr, 16);
    // Red is the top byte, so 0xff8000 gives red 0xff, green 0x80 and blue 0x00.
    colour[0] = uint8_t(rgb >> 16);
    colour[1] = uint8_t(rgb >> 8);
    colour[2] = uint8_t(rgb);
    name = field.substr(8);
    return true;
}

int add_billboard(BillboardTable& table, const HeightField& hf, const TrackServices& services,
                  float x, float y, float z, float height, float aspect, const std::string& texture) {
    Billboard b;
    std::string name;
    // The return value is not needed: the colour is set either way.
    split_colour_prefix(texture, b.colour, name);
    // Only data names are opened, like every other name a track gives.
    if (data_name_accepted(name, "Texture")) b.texture_name = name;
    // A refused name leaves texture_name empty, so nothing is loaded, texture keeps 0 (not drawn)
    // and billboards_text never saves it; an accepted name is kept even when its load fails.
    if (!b.texture_name.empty()) b.texture = load_track_texture(services, b.texture_name);
    b.x = x;
    b.z = z;
    b.given_y = y;
    // y becomes absolute: terrain at 12 and a given y of 3 place the quad's bottom at 15, while
    // given_y keeps the 3 for saving.
    b.y = elevation_at(hf, x, z) + y;
    b.height = height;
    b.aspect = aspect;
    table.billboards.push_back(std::move(b));
    // The index counts from the start of the whole table, roost pool included, not from
    // first_track_billboard.
    return int(table.billboards.size()) - 1;
}

void read_billboards(Stream* stream, BillboardTable& table, const HeightField& hf,
                     const TrackServices& services, LoadingProgress& progress) {
    // Records are counted from 1 for the messages and the limit, skipped ones included.
    for (int record = 1;; ++record) {
        // The tick comes before each attempt, so the final failing parse also ticks.
        step_tick(progress, services, "Loading billboards");
        float x, y, z, height, aspect;
        // Width 1023 leaves room for the terminator in the 1024-byte buffer.
        char texture[1024];
        // Anything short of six fields ends the read without a message, whether at end of file or
        // at a malformed record.
        if (stream_scanf(stream, " [ %f %f %f ] %f %f %1023s ", &x, &y, &z, &height, &aspect, texture) != 6)
            return;
        // Checked only after a record parses, so a file of exactly kMaxFileBillboards records is
        // read in full; record 100001 stops it.
        if (record > kMaxFileBillboards) {
            print_message("Too many billboards: the rest of 'billboards' is left out");
            return;
        }
        uint8_t colour[4];
        std::string name;
        // The split here serves only the name check; add_billboard splits the full field again.
        split_colour_prefix(texture, colour, name);
        if (!sane_billboard(x, y, z, height, aspect) || !data_name_accepted(name, "Texture")) {
            char message[96];
            snprintf(message, sizeof message, "Bad billboard %d in 'billboards' skipped", record);
            print_message(message);
            continue;
        }
        // The whole field, prefix included, is passed so the colour is kept.
        add_billboard(table, hf, services, x, y, z, height, aspect, texture);
    }
}

std::string billboards_text(const BillboardTable& table) {
    std::string text;
    // Starting at first_track_billboard leaves the roost and flagger quads out of the file.
    for (size_t i = size_t(table.first_track_billboard); i < table.billboards.size(); ++i) {
        const Billboard& b = table.billboards[i];
        // A texture that did not load (a headless editor, a missing file) is still the player's
        // billboard: it is saved by its name so that saving never loses it.
        if (b.texture_name.empty()) continue;
        // given_y rather than y is written, so reloading adds the terrain height again and puts
        // the billboard back in the same place.
        append_format(text, "[%f %f %f] %f %f ", double(b.x), double(b.given_y), double(b.z),
                      double(b.height), double(b.aspect));
        // Only white gets no prefix, so an unprefixed field reads back unchanged; alpha is neither
        // compared nor written.
        if (b.colour[0] == 255 && b.colour[1] == 255 && b.colour[2] == 255)
            append_format(text, "%s\n", b.texture_name.c_str());
        else
            append_format(text, "#%02x%02x%02x#%s\n", b.colour[0], b.colour[1], b.colour[2],
                          b.texture_name.c_str());
    }
    return text;
}

bool save_billboards(const BillboardTable& table, const std::string& dir) {
    // save_data_file's true is taken as success.
    if (save_data_file(dir + "/billboards", billboards_text(table))) return true;
    print_message("Can't open 'billboards'\n");
    return false;
}

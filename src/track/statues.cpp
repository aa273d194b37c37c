/*
 * Builds statues from the statues file or direct calls, loading each one's model, texture,
 * companion maps and collision shape. replace_statue then stands the statue on the terrain,
 * setting its absolute height and its resting rotation from statue_orientation. A coarse 8x8
 * bucket grid indexes statues by position and reach, so statues_near can return ascending
 * candidate lists without repeats. statues_text and save_statues write back, in the record format
 * read_statues parses, only the statues from first_track_statue on.
 */
#include "track/statues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/messages.h"
#include "files/stream.h"
#include "track/loading_progress.h"
#include "track/track_files.h"

namespace {

constexpr float kTwoPi = 6.2831853f;

// Writes x, y and z as the matrix's columns, the layout Statue::rotation uses.
void set_columns(float out[3][3], const float x[3], const float y[3], const float z[3]) {
    for (int r = 0; r < 3; ++r) {
        out[r][0] = x[r];
        out[r][1] = y[r];
        out[r][2] = z[r];
    }
}

void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Normalises v in place; a vector too short to have a direction becomes `fallback`.
void normalize_or(float v[3], const float fallback[3]) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The negated comparison also sends NaN to the fallback.
    if (!(length > 1e-20f) || !std::isfinite(length)) {
        std::copy(fallback, fallback + 3, v);
        return;
    }
    for (int a = 0; a < 3; ++a) v[a] /= length;
}

}  // namespace

// Example: angle 0 on flat ground gives heading (1,0,0) and up (0,1,0), so side = (0,0,1) and
// forward = (1,0,0): the identity matrix.
void statue_orientation(const HeightField& hf, float x, float z, float angle, float out[3][3]) {
    static constexpr float kUp[3] = {0, 1, 0};
    if (angle >= kFacingViewerAngle) {
        static constexpr float kX[3] = {1, 0, 0}, kZ[3] = {0, 0, 1};
        set_columns(out, kX, kUp, kZ);
        return;
    }
    // Heading turns from +x towards -z; angle pi/2 gives (0,0,-1).
    float heading[3] = {std::cos(angle), 0, -std::sin(angle)};
    float up[3] = {0, 1, 0};
    // Angles at or below -2*pi skip the slope, so up stays vertical.
    if (angle > -kTwoPi) {
        // The slope from one-foot steps; far from the origin a float step may not be exactly 1.
        float dx = (x + 1.0f) - x;
        float dz = (z + 1.0f) - z;
        float here = elevation_at(hf, x, z);
        float rise_x = elevation_at(hf, x + 1.0f, z) - here;
        float rise_z = elevation_at(hf, x, z + 1.0f) - here;
        // The cross product of the z step (0, rise_z, dz) with the x step (dx, rise_x, 0); it
        // points upward because dx*dz > 0, and on flat ground it is (0, dx*dz, 0).
        up[0] = -rise_x * dz;
        up[1] = dx * dz;
        up[2] = -rise_z * dx;
        normalize_or(up, kUp);
    }
    float side[3], forward[3];
    cross(heading, up, side);
    static constexpr float kFallbackSide[3] = {0, 0, 1};
    normalize_or(side, kFallbackSide);
    // Forward is rebuilt from up and side, so the three columns stay orthogonal on a slope, and
    // forward lies along the slope in the heading's direction.
    cross(up, side, forward);
    set_columns(out, forward, up, side);
}

int add_statue(StatueTable& table, const HeightField& hf, const TrackServices& services, float x,
               float y_offset, float z, float angle, const std::string& model,
               const std::string& texture, const std::string& shape) {
    Statue statue;
    // Only data names are opened: a model named /dev/zero would never finish loading.
    statue.model_name = data_name_accepted(model, "Model") ? model : "";
    statue.texture_name = data_name_accepted(texture, "Texture") ? texture : "";
    statue.shape_name = data_name_accepted(shape, "Shape") ? shape : "";
    // For example, angle 3.25 gives 2^3.25, about 9.51.
    statue.turn_distance = angle >= kFacingViewerAngle ? std::pow(2.0f, angle) : 0.0f;
    if (!statue.model_name.empty()) statue.model = load_track_model(services, statue.model_name);
    // The texture and its maps are loaded only when the model loaded and has a nonzero id.
    if (statue.model.id != 0 && !statue.texture_name.empty()) {
        statue.texture = load_track_texture(services, statue.texture_name);
        // Each map is looked for beside the texture first, then beside the model, under the suffix
        // _norm or _spec.
        for (auto [map, suffix] : {std::pair{&statue.normal_map, "_norm"}, std::pair{&statue.specular_map, "_spec"}}) {
            *map = load_track_companion_map(services, statue.texture_name, suffix);
            if (!*map) *map = load_track_companion_map(services, statue.model_name, suffix);
        }
    }
    if (!statue.shape_name.empty()) {
        // Without a shape service the shape counts as missing and is warned about.
        statue.shape = services.shapes ? load_shape(*services.shapes, statue.shape_name) : nullptr;
        if (!statue.shape) {
            char message[1024];
            // %.900s keeps the message inside the 1024-byte buffer.
            snprintf(message, sizeof message, "Warning: missing shape file %.900s",
                     statue.shape_name.c_str());
            print_message(message);
        }
    }
    statue.x = x;
    statue.z = z;
    statue.y_offset = y_offset;
    statue.angle = angle;
    // replace_statue reads x, z, y_offset and angle, so they are set first.
    replace_statue(statue, hf);
    table.statues.push_back(std::move(statue));
    return int(table.statues.size()) - 1;
}

void replace_statue(Statue& statue, const HeightField& hf) {
    statue.y = elevation_at(hf, statue.x, statue.z) + statue.y_offset;
    statue_orientation(hf, statue.x, statue.z, statue.angle, statue.rotation);
}

// Starts each time from the resting orientation, so raise is absolute, not cumulative. The new up
// column is up*cos - side*sin, and the new side column is up*sin + side*cos.
void pose_gate_segment(Statue& statue, const HeightField& hf, float raise) {
    float rest[3][3];
    statue_orientation(hf, statue.x, statue.z, statue.angle, rest);
    float c = std::cos(raise * 0.5890486f);  // fully raised is 3*pi/16
    float s = std::sin(raise * 0.5890486f);
    for (int r = 0; r < 3; ++r) {
        statue.rotation[r][0] = rest[r][0];
        statue.rotation[r][1] = rest[r][1] * c - rest[r][2] * s;
        statue.rotation[r][2] = rest[r][1] * s + rest[r][2] * c;
    }
}

// Maps c/extent from 0.125..0.875 onto cells 0..8, clamped to 0..7. With extent 1000, c = 500
// gives (0.5 - 0.125) * 32/3 = 4, c = 100 gives 0, and c = 900 gives 8.27, clamped to 7.
int statue_bucket_of(float c, float extent) {
    float cell = std::floor(((c / extent) - 0.125f) * (4.0f / 3.0f) * 8.0f);
    if (!(cell > 0.0f)) return 0;  // also not-a-number
    return cell >= float(kStatueBucketsPerSide - 1) ? kStatueBucketsPerSide - 1 : int(cell);
}

void statue_buckets_reset(StatueTable& table) {
    for (auto& cell : table.buckets.cells) cell.clear();
}

void statue_buckets_insert(StatueTable& table, int statue, float extent) {
    const Statue& s = table.statues[size_t(statue)];
    // An unloaded model or a missing shape adds no reach beyond the other's radius.
    float reach = std::max(s.model.radius, s.shape ? s.shape->bounding_radius : 0.0f);
    int column0 = statue_bucket_of(s.x - reach, extent);
    int column1 = statue_bucket_of(s.x + reach, extent);
    int row0 = statue_bucket_of(s.z - reach, extent);
    int row1 = statue_bucket_of(s.z + reach, extent);
    for (int row = row0; row <= row1; ++row)
        for (int column = column0; column <= column1; ++column)
            table.buckets.cells[row * kStatueBucketsPerSide + column].push_back(statue);
}

void statue_buckets_fill(StatueTable& table, float extent) {
    statue_buckets_reset(table);
    for (size_t i = 0; i < table.statues.size(); ++i) statue_buckets_insert(table, int(i), extent);
}

// The returned reference points into the table or into scratch, so scratch must outlive its use
// and must not be reused meanwhile.
const std::vector<int>& statues_near(const StatueTable& table, float x, float z, float reach,
                                     float extent, std::vector<int>& scratch) {
    int column0 = statue_bucket_of(x - reach, extent);
    int column1 = statue_bucket_of(x + reach, extent);
    int row0 = statue_bucket_of(z - reach, extent);
    int row1 = statue_bucket_of(z + reach, extent);
    if (column0 == column1 && row0 == row1)
        return table.buckets.cells[row0 * kStatueBucketsPerSide + column0];
    // Several cells can list the same statue, hence the sort and unique.
    scratch.clear();
    for (int row = row0; row <= row1; ++row)
        for (int column = column0; column <= column1; ++column) {
            const auto& cell = table.buckets.cells[row * kStatueBucketsPerSide + column];
            scratch.insert(scratch.end(), cell.begin(), cell.end());
        }
    std::sort(scratch.begin(), scratch.end());
    scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
    return scratch;
}

namespace {

// The word "null" in the file stands for no name, both on reading and on writing.
std::string name_or_none(const char* word) { return strcmp(word, "null") == 0 ? "" : word; }
const char* name_or_null(const std::string& name) { return name.empty() ? "null" : name.c_str(); }

}  // namespace

void read_statues(Stream* stream, StatueTable& table, const HeightField& hf,
                  const TrackServices& services, LoadingProgress& progress) {
    // Ends silently at the first record that does not yield all seven fields or that has a
    // non-finite number. Every record read before that is kept.
    for (;;) {
        step_tick(progress, services, "Loading statues");
        float x, y_offset, z, angle;
        char model[1024], texture[1024], shape[1024];
        if (stream_scanf(stream, " [ %f %f %f ] %f %1023s %1023s %1023s ", &x, &y_offset, &z,
                         &angle, model, texture, shape) != 7)
            return;
        if (!std::isfinite(x) || !std::isfinite(y_offset) || !std::isfinite(z) ||
            !std::isfinite(angle))
            return;
        add_statue(table, hf, services, x, y_offset, z, angle, name_or_none(model),
                   name_or_none(texture), name_or_none(shape));
    }
}

std::string statues_text(const StatueTable& table) {
    std::string text;
    // Starting at first_track_statue leaves out the starting-gate segments, which come before the
    // file's statues.
    for (size_t i = size_t(table.first_track_statue); i < table.statues.size(); ++i) {
        const Statue& s = table.statues[i];
        append_format(text, "[%f %f %f] %f %s %s %s\n", double(s.x), double(s.y_offset),
                      double(s.z), double(s.angle), name_or_null(s.model_name),
                      name_or_null(s.texture_name), name_or_null(s.shape_name));
    }
    return text;
}

bool save_statues(const StatueTable& table, const std::string& dir) {
    if (save_data_file(dir + "/statues", statues_text(table))) return true;
    print_message("Can't open 'statues'\n");
    return false;
}

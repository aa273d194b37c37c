/*
 * Loads, buckets and writes the ground decals. load_decals parses records, drops those with
 * non-finite numbers, a refused name or a texture that failed to load, caches each kept decal's
 * sine and cosine, and then inserts every kept decal into the bucket grid in order. decal_bounds
 * gives the axis-aligned box of the rotated rectangle, decal_bucket maps the box's edges to grid
 * cells, and insert_decal lists the decal in every cell between them and raises the change count.
 */
#include "track/decals.h"

#include <algorithm>
#include <cmath>

#include "files/stream.h"
#include "track/loading_progress.h"
#include "track/track_files.h"

DecalBounds decal_bounds(const Decal& d) {
    // These are the half-widths of the rotated rectangle's box: size 2, aspect 3 and angle 0 give
    // ex = 3 and ez = 1; at a right angle they swap.
    float ex = std::fabs(d.size * d.aspect * d.cos_angle) / 2 + std::fabs(d.size * d.sin_angle) / 2;
    float ez = std::fabs(d.size * d.cos_angle) / 2 + std::fabs(d.size * d.aspect * d.sin_angle) / 2;
    return {d.x - ex, d.z - ez, d.x + ex, d.z + ez};
}

int decal_bucket(float c, float extent) {
    // A zero, negative or NaN extent puts every coordinate in cell 0.
    if (!(extent > 0)) return 0;
    // For example L = 800 and c = 250 give floor(2.5) = 2.
    float cell = std::floor(c / extent * float(kDecalBucketsPerSide));
    if (!(cell >= 0)) return 0;  // also a NaN
    // A coordinate at or beyond L, or an infinite one, clamps to the last cell.
    return int(std::min(cell, float(kDecalBucketsPerSide - 1)));
}

void clear_decal_buckets(DecalTable& table) {
    for (std::vector<int>& bucket : table.buckets) bucket.clear();
}

void insert_decal(DecalTable& table, int index) {
    Decal& decal = table.decals[size_t(index)];
    DecalBounds b = decal_bounds(decal);
    int a0 = decal_bucket(b.x0, table.extent), a1 = decal_bucket(b.x1, table.extent);
    int c0 = decal_bucket(b.z0, table.extent), c1 = decal_bucket(b.z1, table.extent);
    for (int row = c0; row <= c1; ++row)
        for (int column = a0; column <= a1; ++column) {
            std::vector<int>& bucket = table.buckets[row * kDecalBucketsPerSide + column];
            // Inserting the same index again never lists it twice in a bucket.
            if (std::find(bucket.begin(), bucket.end(), index) == bucket.end()) bucket.push_back(index);
        }
    // changes starts at 0, so the first insert stamps 1.
    decal.inserted = ++table.changes;
}

void load_decals(Stream* stream, DecalTable& table, float extent, const TrackServices& services,
                 LoadingProgress& progress) {
    // Any decals from an earlier load are dropped.
    table.decals.clear();
    table.extent = extent;
    clear_decal_buckets(table);
    begin_step(progress, services, "Loading decals");
    for (;;) {
        Decal d;
        char name[1024];
        // The trailing space in the format swallows the newline, so the next record can begin
        // directly with '['.
        if (stream_scanf(stream, "[ %f %f ] %f %f %f %1023s ", &d.x, &d.z, &d.angle, &d.size, &d.aspect, name) != 6)
            break;
        // The tick comes only after a record parses.
        step_tick(progress, services, "Loading decals");
        // A decal with no finite place or size could not be bucketed or painted.
        if (!std::isfinite(d.x) || !std::isfinite(d.z) || !std::isfinite(d.angle) || !std::isfinite(d.size) ||
            !std::isfinite(d.aspect) || !data_name_accepted(name, "Decal texture"))
            continue;
        d.texture_name = name;
        // Without a loader the texture stays 0 and the decal is kept; with a loader, a returned id
        // of 0 drops it.
        if (services.load_texture) {
            d.texture = services.load_texture(d.texture_name);
            if (!d.texture) continue;
        }
        // The sine and cosine are cached once for the bounds and for painting.
        d.sin_angle = std::sin(d.angle);
        d.cos_angle = std::cos(d.angle);
        table.decals.push_back(d);
    }
    end_step(services, "Loading decals");
    clear_decal_buckets(table);
    // Indices follow file order among the decals that were kept.
    for (size_t i = 0; i < table.decals.size(); ++i) insert_decal(table, int(i));
}

std::string decals_text(const DecalTable& table) {
    std::string text;
    // Only kept decals are written, and by name rather than by texture id.
    for (const Decal& d : table.decals)
        append_format(text, "[%f %f] %f %f %f %s\n", double(d.x), double(d.z), double(d.angle), double(d.size),
                      double(d.aspect), d.texture_name.c_str());
    return text;
}

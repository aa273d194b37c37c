/*
 * Turns a TrackPlan into a BuiltTrack and writes it out. build_track maps the course onto an n x n
 * grid, takes the heights from it, sets the field's range, assigns ground tiles, start decals, sun
 * visibility and shading, then places gates and cameras from the course. write_track writes each
 * file from the built track and stops at the first failure. terrain_light feeds both the shading
 * here and the saved terrain, so the two agree.
 */
#include "rabbithill.h"

#include <algorithm>
#include <cmath>

#include "exact_math.h"
#include "image/pnm.h"
#include "output_files.h"
#include "track_decals.h"
#include "track/statues.h"
#include "track/terrain_files.h"
#include "track/track_files.h"

namespace {

// A warm afternoon sun some 44 degrees up, cool light from the sky, and a light haze.
constexpr TrackLighting kLighting = {
    {0.45f, 0.7f, 0.55f}, {1.0f, 0.96f, 0.88f}, {0.42f, 0.45f, 0.52f},
    {0.2f, 0.2f, 0.2f},   {0.72f, 0.8f, 0.88f}, 0.0006f,
};

// The point `left` ft to the left of the path's direction at arc length s; a negative value lies
// to the right.
Vec2 beside(const Course& course, int path, double s, double left) {
    const PathSample& at = sample_at(course.paths[size_t(path)], s);
    return at.p + left_of(at.t) * left;
}

TimingGates make_gates(const Course& course, const HeightField& hf) {
    TimingGates gates;
    float heading = float(start_heading(course));
    for (int i = 0; i < course.gate_segments; ++i) {
        Vec2 p = start_position(course, i);
        // Every start position shares the course's start heading.
        gates.start_positions.push_back({float(p.x), 0, float(p.z), heading, -1});
    }
    for (const CourseCheckpoint& c : course.checkpoints) {
        const PathSample& at = sample_at(course.paths[size_t(c.path)], c.s);
        Checkpoint checkpoint;
        checkpoint.centre[0] = float(at.p.x);
        // The centre sits on the terrain at its place, so make_gates needs the finished height
        // field. The direction takes only x and z from the path tangent.
        checkpoint.centre[1] = elevation_at(hf, float(at.p.x), float(at.p.z));
        checkpoint.centre[2] = float(at.p.z);
        checkpoint.direction[0] = float(at.t.x);
        checkpoint.direction[2] = float(at.t.z);
        checkpoint.radius = float(c.radius);
        gates.checkpoints.push_back(checkpoint);
    }
    // The course's lap orders are copied into the vectors set_lap_orders takes.
    set_lap_orders(gates, {course.first_lap.begin(), course.first_lap.end()},
                   {course.normal_lap.begin(), course.normal_lap.end()});
    return gates;
}

std::vector<TrackCamera> make_cameras(const Course& course, const std::vector<CameraSpot>& spots) {
    std::vector<TrackCamera> cameras;
    for (const CameraSpot& spot : spots) {
        Vec2 p = beside(course, spot.path, spot.s, spot.left);
        cameras.push_back({float(p.x), float(spot.height), float(p.z), spot.gates});
    }
    return cameras;
}

}  // namespace

TerrainLight terrain_light(const TrackLighting& lighting) {
    TerrainLight light;
    const float* v = lighting.sun_vector;
    // The sun vector is normalised here as the loader does, so shading computed now matches
    // shading after a reload.
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int c = 0; c < 3; ++c) {
        light.sun[c] = v[c] / length;
        light.sun_colour[c] = lighting.sun_colour[c];
        light.ambient[c] = lighting.ambient[c];
    }
    return light;
}

std::string lighting_text(const TrackLighting& l) {
    std::string text;
    auto vec = [&](const char* key, const float v[3]) {
        // Each vector is written as its key and three floats in brackets.
        append_format(text, "%s [%f %f %f]\n", key, double(v[0]), double(v[1]), double(v[2]));
    };
    vec("sun_vector", l.sun_vector);
    vec("sun_color", l.sun_colour);
    vec("ambient", l.ambient);
    vec("global_ambient", l.global_ambient);
    append_format(text, "fog [%f %f %f] %f\n", double(l.fog_colour[0]), double(l.fog_colour[1]),
                  double(l.fog_colour[2]), double(l.fog_density));
    return text;
}

std::string cameras_text(const std::vector<TrackCamera>& cameras) {
    std::string text;
    for (const TrackCamera& camera : cameras) {
        text += "gate";
        // Each camera lists every checkpoint it watches on its "gate" line, followed by a fixed
        // field of view and autofov size.
        for (int gate : camera.gates) append_format(text, " %d", gate);
        append_format(text, "\nfov 60\nautofovsize 12\naddcamera %f %f %f\n", double(camera.x),
                      double(camera.height), double(camera.z));
    }
    return text;
}

TrackPlan rabbithill_plan() {
    TrackPlan plan;
    plan.dir = "rabbithill";
    plan.display_name = "Rabbit Hill";
    plan.size_exponent = 8;  // 513 x 513 vertices
    plan.spacing = 1;
    plan.lighting = kLighting;
    plan.course = make_rabbithill_course();
    // Camera towers beside the course, each watching the stretch up to the checkpoints it lists
    // (the automatic camera follows a rider's next checkpoint).
    const Course& course = plan.course;
    // Fields in CameraSpot order: path, s, left offset (negative is right), height, checkpoints.
    // Only the first tower stands on path 0.
    plan.cameras = {
        {0, course.gate_s - 20, -32, 14, {0}},         // behind the start, right of the gate
        {1, turn_middle(course, 0), 45, 12, {1}},      // inside turn 1
        {1, past_turn(course, 0, 80), 36, 14, {2}},    // beside the tabletop, looking on to the double
        {1, past_turn(course, 2, 60), 34, 14, {3}},    // the whoops
        {1, past_turn(course, 4, 90), 34, 14, {4}},    // the rhythm section
        {1, turn_middle(course, 5), 30, 12, {5}},      // inside the hairpin
        {1, past_turn(course, 6, 40), -34, 16, {6}},   // on the hill
        {1, turn_middle(course, 8), 40, 14, {7}},      // the S
        {1, turn_middle(course, 10), 40, 12, {8, 9}},  // the last turn onto the start straight
    };
    return plan;
}

BuiltTrack build_track(const TrackPlan& plan) {
    BuiltTrack track;
    track.dir = plan.dir;
    track.display_name = plan.display_name;
    track.dressing = plan.dressing;
    track.course = plan.course;
    // For size exponent 8 this is 2^9 + 1 = 513.
    const int n = (1 << (plan.size_exponent + 1)) + 1;
    track.map = map_course(track.course, n, plan.spacing);
    std::vector<float> heights = course_heights(track.course, track.map);
    // The lowest and highest heights set the height field's range before the heights are copied
    // in.
    auto [low, high] = std::minmax_element(heights.begin(), heights.end());

    HeightField& hf = track.hf;
    init_height_field(hf, plan.size_exponent, plan.spacing, *low, *high);
    hf.heights = heights;
    track.tiles = ground_tiles(track.course.base_surface);
    // Tile names and texture bases go into the field in the same order as track.tiles, so tile-map
    // indices refer to both alike.
    for (const GroundTile& tile : track.tiles) {
        TileInfo info;
        info.name = tile.name;
        info.base_name = texture_base_name(tile.texture);
        hf.tiles.push_back(info);
    }
    hf.tile_map = ground_tile_map(track.tiles, corner_surfaces(track.course, track.map), hf.m);
    finish_height_field(hf);
    // Decals are placed after the field is finished, using its extent.
    hf.decals = start_decals(track.course, hf.extent);

    track.lighting = plan.lighting;
    TerrainLight light = terrain_light(track.lighting);
    track.sun_visible = sun_visibility(hf, light.sun);
    for (size_t v = 0; v < track.sun_visible.size(); ++v)
        hf.shadow[v] = uint8_t(255 - track.sun_visible[v]);
    // Shading runs after the shadow bytes are set and uses the same light write_track saves.
    update_vertex_shading(hf, light);

    track.gates = make_gates(track.course, hf);
    track.cameras = make_cameras(track.course, plan.cameras);
    return track;
}

Image track_map(const BuiltTrack& track) {
    const CourseMap& map = track.map;
    // A 513-point map gives 256 pixels; each pixel reads the map point at odd indices (2x + 1, 2y
    // + 1), the centre of its 2 x 2 tile.
    const int size = (map.n - 1) / 2;  // one pixel per tile
    Image image;
    image.width = image.height = size;
    image.channels = 4;
    image.pixels.assign(size_t(size) * size_t(size) * 4, 0);
    // The finish line is drawn across path 1 at the last checkpoint.
    const PathSample& finish = sample_at(track.course.paths[1], track.course.checkpoints.back().s);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            size_t v = size_t(2 * y + 1) * size_t(map.n) + size_t(2 * x + 1);
            uint8_t* p = &image.pixels[(size_t(y) * size_t(size) + size_t(x)) * 4];
            // Points on no path stay fully transparent.
            if (map.path[v] < 0) continue;
            double hw = half_width_at(track.course, map.path[v], map.s[v]);
            Vec2 at{(2 * x + 1) * map.spacing, (2 * y + 1) * map.spacing};
            // Within 1.5 ft along the finish tangent and within the half width across it: a point
            // 1 ft along and 5 ft across, with a half width of 6, is drawn dark.
            bool finish_line = std::fabs(dot(at - finish.p, finish.t)) < 1.5 &&
                               std::fabs(dot(at - finish.p, left_of(finish.t))) <= hw;
            // The riding surface is light grey and nearly opaque, a 3 ft band past its edge is a
            // dark outline, and everything further out stays clear.
            if (map.distance[v] <= hw) {
                uint8_t grey = finish_line ? 40 : 235;
                p[0] = p[1] = p[2] = grey;
                p[3] = 230;
            } else if (map.distance[v] <= hw + 3) {
                p[0] = p[1] = p[2] = 30;
                p[3] = 200;
            }
        }
    }
    return image;
}

bool write_track(BuiltTrack& track, const std::string& dir, std::string& problem) {
    if (!save_output(dir + "/desc", track.display_name + "\n", problem)) return false;
    if (!save_terrain(track.hf, dir, terrain_light(track.lighting))) {
        // save_terrain gives no reason, so the message is set here.
        problem = "can't write the terrain files in " + dir;
        return false;
    }
    // One grey channel, hf.n on a side, holding the per-vertex sun visibility.
    Image shadows{track.hf.n, track.hf.n, 1, track.sun_visible};
    // The chain stops at the first failed write, leaving that write's message in `problem`; the
    // files after it are not written.
    return save_output(dir + "/tileinfo", tileinfo_text(track.tiles), problem) &&
           save_output(dir + "/shadows.pgm", encode_pnm(shadows), problem) &&
           save_output(dir + "/lighting", lighting_text(track.lighting), problem) &&
           save_output(dir + "/timing_gates", timing_gates_text(track.gates, StatueTable{}), problem) &&
           save_output(dir + "/cameras", cameras_text(track.cameras), problem) &&
           save_png_output(dir + "/map.png", track_map(track), problem);
}

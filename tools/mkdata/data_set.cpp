/*
 * Writes the default data set into one output folder, group by group, with each writer returning
 * false and leaving its reason in `problem`. The base archive is packed from members first saved
 * as files in a temporary staging folder, which is deleted when the writer returns, whether or not
 * it succeeded. Ground textures save every plain variant, then build the transition tiles from the
 * variant-0 images. Each track is built from its plan and then written with its lines, objects and
 * script. write_default_data runs the groups in a fixed order and stops at the first failure.
 */
#include "data_set.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "bike/bike_def.h"
#include "bike_models.h"
#include "rider_models.h"
#include "trackside_models.h"
#include "course_lines.h"
#include "engine_sounds.h"
#include "files/archive.h"
#include "ground_textures.h"
#include "hud_pictures.h"
#include "output_files.h"
#include "points_series.h"
#include "rabbithill.h"
#include "track_objects.h"
#include "track_decals.h"
#include "sandridge.h"
#include "sky_box.h"
#include "standard_shapes.h"
#include "track/collision_shape_text.h"
#include "track_frills.h"

namespace {

// A folder of its own for the files the archive is packed from, removed afterwards.
struct StagingDir {
    // Stays empty when mkdtemp fails, and callers must treat that as the failure signal.
    std::string path;
    StagingDir() {
        // mkdtemp overwrites the trailing XXXXXX in place, so it needs the string's writable
        // buffer rather than a copy.
        std::string pattern = std::filesystem::temp_directory_path().string() + "/tarvex-mkdata-XXXXXX";
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~StagingDir() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing; a folder that can't be
        // removed is silently left behind.
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

bool write_base_archive(const std::string& out_dir, std::string& problem) {
    StagingDir staging;
    if (staging.path.empty()) {
        problem = "can't make a temporary folder";
        return false;
    }
    // Every bike shares the same geometry; the shapes are sized from the first.
    std::vector<std::pair<std::string, std::string>> members;
    for (const StandardShape& shape : standard_shapes(bike_def(0)))
        members.push_back({shape.file, shape_file_text(shape.primitives)});
    members.push_back({kMarkerFile, kMarkerText});
    // Sorting by name fixes the archive's member order regardless of the order standard_shapes
    // returns, keeping the output identical from run to run.
    std::sort(members.begin(), members.end());

    std::vector<ArchiveInput> inputs;
    for (const auto& [name, contents] : members) {
        std::string source = staging.path + "/" + name;
        // On failure the return leaves cleanup to StagingDir's destructor, which removes any files
        // already saved.
        if (!save_output(source, contents, problem)) return false;
        inputs.push_back({name, source, int64_t(contents.size())});
    }
    return write_archive(out_dir + "/zzzz.saf", inputs, problem);
}

bool write_ground_textures(const std::string& out_dir, std::string& problem) {
    Image plain[4];
    // plain[int(s)] relies on each of these four surfaces having an enum value below 4.
    for (Surface s : {Surface::Grass, Surface::Dirt, Surface::HardPack, Surface::Sand}) {
        std::vector<Image> looks = ground_textures(s);
        for (int variant = 0; variant < kGroundVariants; ++variant)
            if (!save_png_output(out_dir + "/" + ground_texture_file(s, variant), looks[size_t(variant)],
                                 problem))
                return false;
        // Variant 0 is moved out only after all its variants are saved, since looks isn't read
        // again.
        plain[int(s)] = std::move(looks[0]);
    }
    // Each track's base surface meets grass and hard-pack.
    for (Surface a : {Surface::Dirt, Surface::Sand})
        for (Surface b : {Surface::Grass, Surface::HardPack})
            for (int bits = 1; bits < 15; ++bits)
                if (!save_png_output(out_dir + "/" + transition_texture_file(a, b, bits),
                                     transition_texture(plain[int(a)], plain[int(b)], bits), problem))
                    return false;
    return save_png_output(out_dir + "/roost.png", roost_texture(), problem);
}

namespace {

// A track's files with the computer riders' lines for every skill.
bool write_track_with_lines(BuiltTrack& track, const std::string& dir, std::string& problem) {
    if (!write_track(track, dir, problem)) return false;
    // The racing line is computed once and shared by every skill's lines.
    const std::vector<double> racing = racing_line(track.course);
    for (int skill = 0; skill < kRobotSkills; ++skill)
        if (!save_output(dir + "/" + lines_file_name(skill),
                         lines_text(course_lines(track, skill, racing)), problem))
            return false;
    return true;
}

// A track's files, lines, trackside objects and script.
bool write_dressed_track(BuiltTrack& track, const std::string& dir, std::string& problem) {
    // && short-circuits, so a failure stops the later writers and `problem` keeps the first
    // reason.
    return write_track_with_lines(track, dir, problem) && write_track_objects(track, dir, problem) &&
           write_track_frills(track, dir, problem);
}

}  // namespace

bool write_rabbithill(const std::string& out_dir, std::string& problem) {
    BuiltTrack track = build_track(rabbithill_plan());
    // The decal pictures both tracks paint, and the default sky, lit by the same sun as the track.
    return write_dressed_track(track, out_dir + "/" + track.dir, problem) && write_decal_pictures(out_dir, problem) &&
           write_sky_box(out_dir, track.lighting.sun_vector, problem);
}

bool write_sandridge(const std::string& out_dir, std::string& problem) {
    BuiltTrack track = build_track(sandridge_plan());
    return write_dressed_track(track, out_dir + "/" + track.dir, problem);
}

bool write_models(const std::string& out_dir, std::string& problem) {
    return write_bike_models(out_dir, problem) && write_rider_models(out_dir, problem) &&
           write_trackside_models(out_dir, problem);
}

bool write_default_data(const std::string& out_dir, const std::function<void(const char*)>& progress,
                        std::string& problem) {
    // Each progress call comes before its group; a failing group returns at once and none of the
    // later groups are written.
    progress("standard shapes and zzzz.saf");
    if (!write_base_archive(out_dir, problem)) return false;
    progress("ground and roost textures");
    if (!write_ground_textures(out_dir, problem)) return false;
    progress("points series");
    if (!write_points_series(out_dir, problem)) return false;
    progress("font and HUD pictures");
    if (!write_hud_pictures(out_dir, problem)) return false;
    progress("bike, rider and trackside models");
    if (!write_models(out_dir, problem)) return false;
    progress("engine sounds");
    if (!write_engine_sounds(out_dir, problem)) return false;
    progress("track rabbithill");
    if (!write_rabbithill(out_dir, problem)) return false;
    progress("track sandridge");
    return write_sandridge(out_dir, problem);
}

#pragma once
// A temporary home and data root for the track tests, and a small track built in code: a k = 1
// field (5 x 5 vertices, spacing 4) with binary heights, shading, shadows, two surface types, a
// tile map, a starting gate of two segments, four checkpoints making a lap, two statues sharing a
// model, and a "desc".
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "track/collision_shape.h"
#include "track/height_field.h"
#include "track/track_services.h"

// The files of a track directory by name; tests change or remove entries before writing them.
using TrackFiles = std::map<std::string, std::string>;

TrackFiles fixture_track();

// A 64 ft field rising 0.5 ft per foot along x.
HeightField slope();

// "terrain.hf" with a binary section.
std::string terrain_hf(int k, float spacing, float min, float max, const std::vector<uint16_t>& v);
// A binary PPM (3 channels) or PGM (1 channel) of one value everywhere.
std::string flat_pnm(int width, int height, int channels, uint8_t value);

class TrackData : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the data root's `dir` with these files, then rebuilds the file index.
    void write_track(const std::string& dir, const TrackFiles& files);
    void put_data_file(const std::string& name, const std::string& bytes);
    std::string home_file(const std::string& name) const;

    // Every message shown since the test began (or since the last call).
    std::vector<std::string> take_messages();

    // Texture loads are recorded and given increasing ids; models get id 1 and radius 2. The
    // data root holds the models and shapes the fixture's statues and gate segments name.
    std::vector<std::string> textures_loaded;
    ShapeCache shapes;
    std::vector<std::string> steps_shown;
    TrackServices services;
    TempDir dir;
};

/*
 * Tests for reading and writing the lighting and camera files of a track. Each helper writes its
 * text as a data file under the "hill" track, opens it through the stream layer and parses it into
 * a freshly constructed struct, so every read starts from the defaults. Messages raised while
 * parsing are collected and checked with take_messages. The round-trip tests parse text, write it
 * back with lighting_text or track_cameras_text, and parse that output again. The camera tests
 * stand on a height field that rises along x, so camera heights can be checked against the ground.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "files/stream.h"
#include "track/lighting.h"
#include "track/loading_progress.h"
#include "track/track_cameras.h"
#include "track/track_files.h"
#include "track_test_support.h"

namespace {

class LightingFiles : public TrackData {
protected:
    // The "@" prefix opens the file just written as a data file, and a new LoadingProgress is used
    // on every call.
    LightingSettings read(const std::string& text) {
        put_data_file("hill/lighting", text);
        UniqueStream stream(stream_open("@hill/lighting", "rb"));
        LightingSettings out;
        LoadingProgress progress;
        read_lighting(stream.get(), out, services, progress);
        return out;
    }
};

void expect_vec(const float* v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v[0], x);
    EXPECT_FLOAT_EQ(v[1], y);
    EXPECT_FLOAT_EQ(v[2], z);
}

TEST_F(LightingFiles, MissingFileKeepsTheDefaultsWithoutSkyOrFog) {
    LightingSettings out;
    out.fog_density = 3;
    LoadingProgress progress;
    // A null stream stands for a missing file; setting fog_density to 3 first shows that this path
    // resets fog rather than leaving the caller's value.
    read_lighting(nullptr, out, services, progress);
    expect_vec(out.sun_vector, 1, 1, 1);  // not normalised: nothing was read
    expect_vec(out.ambient, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(out.near_plane, 0.25f);
    EXPECT_EQ(out.far_plane, 5000.0f);
    EXPECT_EQ(out.fog_density, 0.0f);
    EXPECT_EQ(out.sky[0], 0u);
    EXPECT_TRUE(out.sky_names[0].empty());
    EXPECT_TRUE(textures_loaded.empty());
}

TEST_F(LightingFiles, ValuesAreReadBoundedAndTheSkyFallsBackToItsDefaults) {
    LightingSettings l = read(
        "  sun_vector [0 2 0]\n"
        "\tsun_color [0.9 0.8 0.7]\n"
        "ambient [0.3 0.4]\n"  // a partial vector keeps its leading components
        "global_ambient [nan 1 1]\n"
        "sky_n @north.png\n"
        "sky_e ../../etc/passwd\n"
        "fog [0.7 0.8 0.9] 0.002\n"
        "near_plane 0\n"
        "far_plane 2000000\n"
        "dynamic_lighting 2\n");
    // A sun vector of [0 2 0] comes back normalised to unit length.
    expect_vec(l.sun_vector, 0, 1, 0);
    expect_vec(l.sun_colour, 0.9f, 0.8f, 0.7f);
    expect_vec(l.ambient, 0.3f, 0.4f, 0.5f);
    // One non-finite component rejects the whole vector, so all three components keep the default
    // 0.2.
    expect_vec(l.global_ambient, 0.2f, 0.2f, 0.2f);
    expect_vec(l.fog_colour, 0.7f, 0.8f, 0.9f);
    EXPECT_FLOAT_EQ(l.fog_density, 0.002f);
    // The near plane is raised from 0 to 2^-10, and the far plane of 2000000 is lowered to 2^20.
    EXPECT_EQ(l.near_plane, 0.0009765625f);
    EXPECT_EQ(l.far_plane, 1048576.0f);
    EXPECT_TRUE(l.dynamic_lighting);
    EXPECT_EQ(l.sky_names[0], "@north.png");
    EXPECT_NE(l.sky[0], 0u);
    EXPECT_EQ(l.sky[1], 0u);  // the bad name is refused and said
    EXPECT_EQ(l.sky_names[2], "@sky-s.ppm");
    EXPECT_EQ(l.sky_env_name, "@sky-env.ppm");
    // The refused east name loads nothing, and the south, west, up and environment textures fall
    // back to their default names and are loaded in that order.
    EXPECT_EQ(textures_loaded, (std::vector<std::string>{"@north.png", "@sky-s.ppm", "@sky-w.ppm",
                                                         "@sky-u.ppm", "@sky-env.ppm"}));
    std::vector<std::string> messages = take_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("bad texture name"), std::string::npos);

    // A far plane of 0.1 ends up at 0.25.
    EXPECT_EQ(read("far_plane 0.1\n").far_plane, 0.25f);
    EXPECT_EQ(read("fog [1 1 1]\n").fog_density, 0.0f);  // fog needs all four values
    EXPECT_EQ(read("fog [1 1 1] -3\n").fog_density, 0.0f);
    LightingSettings no_sun = read("sun_vector [0 0 0]\n");
    EXPECT_TRUE(std::isfinite(no_sun.sun_vector[0]));
    EXPECT_FALSE(take_messages().empty());
}

TEST_F(LightingFiles, AnUnknownKeyEndsTheFileButKeepsWhatWasRead) {
    // The lower-case check on keys makes "Fog" unknown, so reading stops there and the far_plane
    // line after it never takes effect.
    LightingSettings l = read("near_plane 0.5\nFog [0 0 0] 1\nfar_plane 10\n");
    EXPECT_EQ(l.near_plane, 0.5f);
    EXPECT_EQ(l.far_plane, 5000.0f);
    EXPECT_EQ(l.fog_density, 0.0f);
    EXPECT_EQ(l.sky_names[4], "@sky-u.ppm");  // the post-processing still ran
    std::vector<std::string> messages = take_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Error reading lighting: Unknown identifier 'Fog'\n");
}

TEST_F(LightingFiles, FlaresTakeUpToEightElementsAndStrayElementsAreDropped) {
    std::string text;
    // Elements collect until a flare_vector or flare_point line closes the flare. The first nine
    // elements are trimmed to eight: q counts 0 to 8, and the last element kept has q 7. Of the
    // next two elements, the one with a bad colour is dropped, and the element after the final
    // flare_point has no flare to join.
    for (int i = 0; i < 9; ++i) text += "flare_element [0.5 " + std::to_string(i) + "] [1 0.5 0.25] 0.1 @glow.png\n";
    text += "flare_vector [1 1 0]\n";
    text += "flare_element [0 1] [1 1 1] 0.2 @ring.png\nflare_element [0 1] [1 1 bad] 0.2 @ring.png\n";
    text += "flare_point [10 20 30]\n";
    text += "flare_element [0 1] [1 1 1] 0.2 @lost.png\n";
    LightingSettings l = read(text);
    ASSERT_EQ(l.flares.size(), 2u);
    EXPECT_EQ(l.flares[0].kind, FlareKind::Vector);
    ASSERT_EQ(l.flares[0].elements.size(), 8u);
    EXPECT_EQ(l.flares[0].elements[7].q, 7.0f);
    EXPECT_EQ(l.flares[1].kind, FlareKind::Point);
    expect_vec(l.flares[1].position, 10, 20, 30);
    ASSERT_EQ(l.flares[1].elements.size(), 1u);
    EXPECT_EQ(l.flares[1].elements[0].texture_name, "@ring.png");
}

TEST_F(LightingFiles, WrittenLightingReadsBackTheSame) {
    LightingSettings a = read(
        "sun_vector [0.45 0.7 0.55]\nsun_color [1 0.9 0.8]\nambient [0.4 0.45 0.5]\n"
        "global_ambient [0.1 0.1 0.2]\nnear_plane 0.5\nfar_plane 3000\ndynamic_lighting 1\n"
        "sky_n @a.png\nsky_env @env.png\nfog [0.7 0.8 0.9] 0.0006\n"
        "flare_element [0.1 0.2] [1 0.5 0.25] 0.3 @glow.png\nflare_point [1 2 3]\n");
    LightingSettings b = read(lighting_text(a));
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(a.sun_vector[c], b.sun_vector[c]);
        // The sun vector is compared only approximately because normalising it again may change
        // the last bit; the other values must match exactly.
        EXPECT_EQ(a.sun_colour[c], b.sun_colour[c]);
        EXPECT_EQ(a.ambient[c], b.ambient[c]);
        EXPECT_EQ(a.global_ambient[c], b.global_ambient[c]);
        EXPECT_EQ(a.fog_colour[c], b.fog_colour[c]);
    }
    EXPECT_EQ(a.fog_density, b.fog_density);
    EXPECT_EQ(a.near_plane, b.near_plane);
    EXPECT_EQ(a.far_plane, b.far_plane);
    EXPECT_EQ(a.dynamic_lighting, b.dynamic_lighting);
    EXPECT_EQ(a.sky_names, b.sky_names);
    EXPECT_EQ(a.sky_env_name, b.sky_env_name);
    ASSERT_EQ(b.flares.size(), 1u);
    ASSERT_EQ(b.flares[0].elements.size(), 1u);
    EXPECT_EQ(b.flares[0].kind, FlareKind::Point);
    EXPECT_EQ(b.flares[0].elements[0].size, 0.3f);
    EXPECT_EQ(b.flares[0].elements[0].colour[2], 0.25f);
    EXPECT_EQ(b.flares[0].elements[0].texture_name, "@glow.png");
}

class CameraFiles : public TrackData {
protected:
    void SetUp() override {
        TrackData::SetUp();
        // Each height is 0.5 times the vertex's x position, so at x = 10 the ground is 5 and a
        // camera raised 5 above it sits at 10.
        init_height_field(hf, 4, 2.0f, 0.0f, 32.0f);
        for (int j = 0; j < hf.n; ++j)
            for (int i = 0; i < hf.n; ++i) hf.heights[size_t(j * hf.n + i)] = 0.5f * hf.spacing * float(i);
        finish_height_field(hf);
    }
    TrackCameras read(const std::string& text) {
        put_data_file("hill/cameras", text);
        UniqueStream stream(stream_open("@hill/cameras", "rb"));
        TrackCameras out;
        read_track_cameras(stream.get(), out, hf, false);
        return out;
    }
    HeightField hf;
};

TEST_F(CameraFiles, CamerasStandOnTheGroundAndGatesNameTheNextCamera) {
    // A gate line names the gates that switch to the next camera added. The out-of-range 300 ends
    // its line, so gate 4 stays -1. A negative fov or framing size is taken as its magnitude. The
    // gatex line assigns no gate.
    TrackCameras c = read(
        "gate 3 7 300 4\n"
        "fov -60\n"
        "autofovsize -12\n"
        "addcamera 10 5 20\n"
        "  gate\t2\n"
        "gatex 9\n"
        "addcamera 1 2\n"  // incomplete: ignored
        "addcamera 30 1 8\n");
    ASSERT_EQ(c.cameras.size(), 2u);
    EXPECT_EQ(c.cameras[0].fov, 60.0f);
    EXPECT_EQ(c.cameras[0].framing_size, 12.0f);
    EXPECT_FLOAT_EQ(c.cameras[0].position[1], elevation_at(hf, 10, 20) + 5);
    EXPECT_FLOAT_EQ(c.cameras[0].position[1], 10.0f);
    EXPECT_EQ(c.cameras[1].fov, 90.0f);  // fov and framing apply to the next camera only
    EXPECT_EQ(c.cameras[1].framing_size, 0.0f);
    EXPECT_EQ(c.gate_camera[3], 0);
    EXPECT_EQ(c.gate_camera[7], 0);
    EXPECT_EQ(c.gate_camera[4], -1);  // after the out-of-range 300
    EXPECT_EQ(c.gate_camera[2], 1);
    EXPECT_EQ(c.gate_camera[9], -1);

    TrackCameras missing;
    missing.gate_camera[0] = 5;
    // With no file the camera list stays empty and every gate mapping is reset to -1.
    read_track_cameras(nullptr, missing, hf, false);
    EXPECT_TRUE(missing.cameras.empty());
    EXPECT_EQ(missing.gate_camera[0], -1);
}

TEST_F(CameraFiles, WrittenCamerasReadBackTheSame) {
    TrackCameras a = read("gate 0 5\nfov 45\naddcamera 12.5 14 40\ngate 1\nautofovsize 8\n"
                          "addcamera 50 3 9.25\ngate 6\n");
    TrackCameras b = read(track_cameras_text(a));
    ASSERT_EQ(b.cameras.size(), a.cameras.size());
    for (size_t i = 0; i < a.cameras.size(); ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(a.cameras[i].position[c], b.cameras[i].position[c]);
        EXPECT_EQ(a.cameras[i].fov, b.cameras[i].fov);
        EXPECT_EQ(a.cameras[i].framing_size, b.cameras[i].framing_size);
    }
    EXPECT_EQ(a.gate_camera, b.gate_camera);
    // Gate 6 is listed after the last camera, so its mapping is 2, which equals the number of
    // cameras.
    EXPECT_EQ(b.gate_camera[6], 2);
}

}  // namespace

/*
 * Builds track fixture files in memory and prepares a temporary home and data root for the track
 * tests. terrain_hf writes a text header followed by heights as byte pairs, and flat_pnm writes a
 * binary image of one value. fixture_track combines these into the files of a small track.
 * TrackData::SetUp points XDG_DATA_HOME and QX_HOME into the temp dir, drops the file index,
 * resets the log and messages, and seeds model and shape files. It also wires the services to
 * lambdas that record their calls. write_track and put_data_file add files under the data root,
 * and TearDown clears the environment again.
 */
#include "track_test_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/messages.h"
#include "files/file_index.h"
#include "platform/log.h"

std::string terrain_hf(int k, float spacing, float min, float max, const std::vector<uint16_t>& v) {
    char header[128];
    // The header ends with a newline and a colon, and the binary height data starts right after
    // the colon.
    snprintf(header, sizeof header, "%d %f %f %f\n:", k, double(spacing), double(min), double(max));
    std::string text = header;
    for (uint16_t value : v) {
        // Each value is written low byte first, so 0x1234 becomes the bytes 0x34 then 0x12.
        text += char(value & 0xFF);
        text += char(value >> 8);
    }
    return text;
}

std::string flat_pnm(int width, int height, int channels, uint8_t value) {
    std::string text = (channels == 3 ? "P6\n" : "P5\n") + std::to_string(width) + " " +
                       std::to_string(height) + "\n255\n";
    // The pixel data is width times height times channels bytes, for example 5 x 5 x 3 = 75.
    return text + std::string(size_t(width * height * channels), char(value));
}

TrackFiles fixture_track() {
    std::vector<uint16_t> heights(25);
    // Entry 23 becomes 46000, which still fits in 16 bits; entry 24 is replaced next.
    for (size_t v = 0; v < heights.size(); ++v) heights[v] = uint16_t(v * 2000);
    heights[0] = 0;
    // Setting the last entry to 65535 makes the heights span the full 16-bit range.
    heights[24] = 65535;
    TrackFiles files;
    files["desc"] = "Fixture Hill\nsecond line is not the name\n";
    files["terrain.hf"] = terrain_hf(1, 4.0f, -2.0f, 8.0f, heights);
    files["shadingx2.ppm"] = flat_pnm(5, 5, 3, 100);
    files["shadows.pgm"] = flat_pnm(5, 5, 1, 55);
    files["tileinfo"] =
        "name dirt\ntexture @dirt.png\nfriction 1.2 0\nfriction 0.8 20\naddtile\n"
        "texture @grass.png\nroll_resist 6 16 1\naddtile\n";
    // The length is given explicitly because the first byte is NUL and would otherwise end the
    // string.
    files["tilemap"] = std::string("\x00\x01\x01\x09", 4);
    files["timing_gates"] =
        "startinggate:\n"
        "[ 6 0 4 ] 0\n"
        "[ 10 0 4 ] 0 @gate.jm @gate.png @gate.shp\n"
        "checkpoints:\n"
        "3 [ 4 0 4 ] [ 1 0 0 ]\n3 [ 12 0 4 ] [ 0 0 1 ]\n"
        "3 [ 12 0 12 ] [ -1 0 0 ]\n3 [ 4 0 12 ] [ 0 0 -1 ]\n"
        "firstlap:\n0 1 2 3\nnormallap:\n0 1 2 3\n";
    files["statues"] =
        "[ 8 1 8 ] 0.5 @bale.jm @bale.png null\n"
        "[ 14 0 2 ] 4 @bale.jm null null\n";
    return files;
}

void TrackData::SetUp() {
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    setenv("QX_HOME", (dir / "data").c_str(), 1);
    free_file_index();
    make_parent_directories(dir / "xdg/Tarvex/");
    make_parent_directories(dir / "data/");
    unsetenv("VELK_LOGFILE");
    log_reset();
    log_printf("VELK_LOGFILE=%s", (dir / "log.txt").c_str());
    set_message_lines(1000);
    clear_messages();
    put_data_file("bale.jm", "a model");
    put_data_file("gate.jm", "a gate model");
    put_data_file("startgate.shp", "1\n0 0.5 0 0.5 1 25000 2500\n");
    put_data_file("gate.shp", "1\n0 0.5 0 0.5 1 25000 2500\n");
    services.shapes = &shapes;

    services.load_texture = [this](const std::string& name) {
        textures_loaded.push_back(name);
        // Ids start at 1: the first texture loaded gets 1, the second gets 2.
        return TextureId(textures_loaded.size());
    };
    services.load_model = [](const std::string&) { return ModelRef{1, 2.0f}; };
    services.keep_alive = [this](const char* text) { steps_shown.push_back(text); };
}

void TrackData::TearDown() {
    free_file_index();
    unsetenv("XDG_DATA_HOME");
    unsetenv("QX_HOME");
    log_reset();
}

void TrackData::put_data_file(const std::string& name, const std::string& bytes) {
    std::string path = dir / ("data/" + name);
    make_parent_directories(path);
    write_text_file(path, bytes);
}

void TrackData::write_track(const std::string& track_dir, const TrackFiles& files) {
    // Removing the folder first ensures that files left out of `files` do not linger from an
    // earlier write.
    std::filesystem::remove_all(dir / ("data/" + track_dir));
    for (const auto& [name, bytes] : files) put_data_file(track_dir + "/" + name, bytes);
    // The index is dropped after writing so the next lookup sees the new files.
    free_file_index();
}

std::string TrackData::home_file(const std::string& name) const {
    return read_text_file(dir / ("xdg/Tarvex/" + name));
}

std::vector<std::string> TrackData::take_messages() {
    std::vector<std::string> lines;
    // Only entries before `next` are read, which are the ones added since the last clear.
    for (int i = 0; i < message_ring.next; ++i) lines.push_back(message_ring.lines[size_t(i)].data());
    clear_messages();
    return lines;
}

HeightField slope() {
    HeightField hf;
    init_height_field(hf, 4, 2.0f, 0.0f, 32.0f);
    for (int j = 0; j < hf.n; ++j)
        for (int i = 0; i < hf.n; ++i) hf.heights[size_t(j * hf.n + i)] = 0.5f * hf.spacing * float(i);
    finish_height_field(hf);
    return hf;
}

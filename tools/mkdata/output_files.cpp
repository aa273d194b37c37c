/*
 * Wrappers that turn a failed save or PNG encode into a message naming the file, and the naming
 * rule for a model's lower-detail files.
 */
#include "output_files.h"

#include <vector>

#include "image/png_codec.h"
#include "track/track_files.h"

bool save_output(const std::string& path, const std::string& contents, std::string& problem) {
    if (save_data_file(path, contents)) return true;
    problem = "can't write " + path;
    return false;
}

bool save_png_output(const std::string& path, const Image& image, std::string& problem) {
    std::vector<uint8_t> png;
    if (!encode_png_8bit(image, png)) {
        problem = "can't encode " + path;
        return false;
    }
    return save_output(path, std::string(png.begin(), png.end()), problem);
}

std::string lower_detail_file(const char* data_name, int exponent) {
    // Adding the bool skips a leading '@', so "@front_wheel.jm" is read from its second character.
    std::string name = data_name + (data_name[0] == '@');
    const size_t dot = name.rfind('.');
    return name.substr(0, dot) + "_lod" + std::to_string(exponent) + name.substr(dot);
}

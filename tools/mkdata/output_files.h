#pragma once
// Writing the generator's files: each through a temporary file and a rename, so an interrupted
// run never leaves a half-written file behind. On failure `problem` says which file.
#include <string>

#include "image/image.h"

bool save_output(const std::string& path, const std::string& contents, std::string& problem);
bool save_png_output(const std::string& path, const Image& image, std::string& problem);

// The file of a model's lower level of detail, drawn from 2^exponent ft away:
// "@front_wheel.jm" -> "front_wheel_lod4.jm".
std::string lower_detail_file(const char* data_name, int exponent);

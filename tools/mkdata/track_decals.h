#pragma once
// Pictures painted on a track's ground: the white line at the back of the start box and the
// sponsor's name painted on the start straight just past the gate and on the ground beside it.
#include <string>

#include "course.h"
#include "image/image.h"
#include "track/decals.h"

// The decals, placed by the course's gate (their texture ids stay 0).
DecalTable start_decals(const Course& course, float extent);
// Writes the decal pictures into the data root `out_dir`.
bool write_decal_pictures(const std::string& out_dir, std::string& problem);

Image start_line_picture();
Image sponsor_picture();

#pragma once
// The default sky box: five faces (north, east, south, west, up) and the environment map that
// shiny models reflect, for a clear late afternoon with a warm glow around the sun and a line of
// hazy hills on the horizon.
#include <string>

#include "image/image.h"

inline constexpr int kSkyFaceSize = 128;

// Face 0..4 in the order north, east, south, west, up, for the sun direction `sun` (toward it).
Image sky_face(int face, const float sun[3]);
// A small picture of the whole sky around the horizon, for reflections.
Image sky_environment(const float sun[3]);

// "sky-n.ppm" ... "sky-u.ppm" and "sky-env.ppm" at the data root.
bool write_sky_box(const std::string& out_dir, const float sun[3], std::string& problem);

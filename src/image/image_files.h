#pragma once
// Picture files by their first token: "J7", "J6", "P6"/"P3", "ANIM1" (an animated sequence),
// "LINK" (another name to load instead); anything else is read as PNG. A PNG's text chunks and
// the file named like it plus ".info" together are its hint text, which may ask for its own mip
// levels ("[mip_custom]"), maximum alpha in smaller levels ("[mip_max_alpha]") or compression
// ("[compress]").
#include <string>
#include <vector>

#include "image/image.h"

enum class ImageFileKind { J7, J6, Ppm, Animation, Link, Other };

// The kind told by the first white-space-delimited token (at most 15 characters).
ImageFileKind image_file_kind(const uint8_t* data, size_t size);

// The whole file behind a data name; false (with the reason) when it does not open or is larger
// than any picture the program reads.
bool read_image_bytes(const char* name, std::vector<uint8_t>& out, std::string& error);

struct ImageFile {
    MipChain chain;
    std::string text;  // the hint text: PNG text chunks and the ".info" file
};

// A still picture (J7, J6, P6/P3 or PNG) with its full mip chain. `name` finds the ".info" file
// and names the picture in warnings.
bool decode_still_image(const char* name, const std::vector<uint8_t>& bytes, ImageFile& out,
                        std::string& error);
// The same, read from the data name.
bool read_still_image(const char* name, ImageFile& out, std::string& error);

// Limits on what a sequence file may ask for.
inline constexpr int kMaxAnimationFrames = 4096;
inline constexpr int kMaxAnimationImages = 256;
inline constexpr int kMaxTicksPerFrame = 1 << 20;
// Each image of a sequence is cut down to at most this many texels.
inline constexpr size_t kMaxAnimationTexels = 65536;

struct AnimationFile {
    int ticks_per_frame = 1;
    bool loop = false;
    std::vector<int> frames;       // frame -> image index
    std::vector<MipChain> images;  // all the same size and depth, powers of two
};

// "ANIM1", the frame count, image count, ticks per frame and loop flag, one image index per
// frame, then each image: "J7" and an inline J7 picture, or "PNG" and a data name on that line.
bool decode_animation(const std::vector<uint8_t>& bytes, AnimationFile& out, std::string& error);

// "LINK" and the name of the texture to load instead (at most 1023 bytes, trimmed).
bool decode_link(const std::vector<uint8_t>& bytes, std::string& target);

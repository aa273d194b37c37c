#pragma once
// Textures: picture files turned into GL textures and cached by name for the rest of the run (or
// of the track), animated textures, textures scripts draw on, and the CPU image cache the terrain
// reads. Start-up textures have generation 0 and stay; a track's textures go with the track.
#include <epoxy/gl.h>

#include <deque>
#include <string>
#include <vector>

#include "image/image.h"

enum class CompressTextures { No, Yes, Always };

struct TextureSettings {
    int detail_reduction = 0;  // "Model Texture Detail": top levels dropped, 0..4
    CompressTextures compress = CompressTextures::Yes;
    bool verbose = false;      // say which textures cannot be opened and which are freed
};

enum TextureFlag { RepeatHorizontally = 1, RepeatVertically = 2, CompressTexture = 4, NoMipmaps = 8 };

struct TextureEntry {
    GLuint id = 0;
    int generation = 0;
    size_t memory = 0;
    std::string info;  // the hint text of a PNG (text chunks and ".info")
    std::string name;  // as requested
};

struct TextureLink {
    std::string link, target;
};

struct AnimatedTexture {
    GLuint id = 0;
    int current = 0;  // image shown
    int ticks_per_frame = 1;
    bool loop = false;
    int start_tic = 0;
    bool paused = false;
    int flags = 0;
    std::vector<int> frames;
    std::vector<MipChain> images;
    MipChain canvas;  // scripts draw here; empty until begin_custom_frame
};

struct CpuImage {
    MipChain chain;
    int generation = 0;
    std::string name;
};

struct TextureState {
    TextureSettings settings;
    std::vector<TextureEntry> textures;  // load order
    std::vector<TextureLink> links;
    std::vector<AnimatedTexture> animations;
    // A deque: load_image hands out pointers to its chains, which must stay put as it grows.
    std::deque<CpuImage> images;
    int generation = 0;
    size_t texture_memory = 0;
    int texture_binds = 0;  // the render statistics show this per frame
    GLuint bound = 0;
    GLuint default_texture = 0;
};
extern TextureState texture_state;

// The texture for a data name, loaded once; 0 when the file cannot be opened or decoded (one
// message says why a file could not be decoded). A leading '!' keeps full detail.
GLuint load_texture(const char* name);
// A small plain texture for anything that could not be loaded.
GLuint default_texture();
GLuint texture_or_default(const char* name);
// The normal ("_norm") or specular ("_spec") map beside a model texture, while shader programs
// are in use; 0 when there is none.
GLuint load_companion_map(const char* texture, const char* suffix);

const char* texture_name(GLuint id);  // null when unknown
const char* texture_info(GLuint id);  // null when unknown or without text

// Binds a texture on the active unit, counting changes.
void bind_texture(GLuint id);

// A track load starts: textures loaded from now on belong to it, and its memory count starts.
// Call free_textures(false) next, before the track loads anything.
void new_texture_generation();
// Frees textures and CPU images newest first down to the first of generation 0 or the current
// one (all of them with `all`), then the animations left without a texture.
void free_textures(bool all);

// Shows each unpaused animation's frame for the race tic.
void update_animations(int tic);
void start_animation(GLuint id, int tic);
void pause_animation(GLuint id);

// Script drawing on an animated texture: begin clears the canvas (false when `id` is not
// animated), paste copies a rectangle of the animation's frame number `frame` (its position in
// the frame sequence) into the canvas, with `rect` = source x, y, destination x, y, width and
// height in fractions of the texture's size (false without a canvas or with no such frame),
// end makes the canvas the texture's picture.
bool begin_custom_frame(GLuint id);
bool paste_custom_frame(GLuint id, int frame, const float rect[6]);
void end_custom_frame(GLuint id);

// A picture kept as pixels (J7, J6, PPM or PNG), made power-of-two and reduced by the detail
// setting but never below 16385 texels; null when it cannot be read.
const MipChain* load_image(const char* name);
// RGBA pixels of a PNG, J6 or J7 file (pictures without alpha get 255).
bool read_rgba(const char* name, Image& out);

// A GL texture from a mip chain by the texture flags; `memory` receives the bytes it takes.
GLuint create_texture(const MipChain& chain, int flags, size_t& memory);

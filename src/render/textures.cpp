/*
 * Turns picture files into GL textures and CPU-side images, caching each by name in the shared
 * texture_state so a second request returns the first result. load_texture strips a leading '!',
 * applies recorded links, checks the cache exactly and then case-insensitively, and only then
 * reads and decodes the file: link files recurse to their target, animations keep every frame as a
 * mip chain, and still pictures are resized and uploaded by create_texture. Every entry is stamped
 * with the current generation; new_texture_generation starts a new one and free_textures(false)
 * drops older entries from the end of each list. Custom animation frames need begin_custom_frame,
 * then paste_custom_frame calls, then end_custom_frame, in that order.
 */
#include "render/textures.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/messages.h"
#include "files/file_index.h"
#include "image/image_files.h"
#include "image/j_format.h"
#include "image/png_codec.h"
#include "image/texture_names.h"
#include "platform/log.h"
#include "render/gl_setup.h"

// Shared by everything here: the texture, image, link and animation lists, the id last bound, the
// generation counter and the running memory total.
TextureState texture_state;

namespace {

// A link file naming a link file naming ... is followed this far, so a loop ends.
constexpr int kMaxLinkDepth = 8;
// Pictures kept as pixels are never cut below this many texels.
constexpr size_t kMinImageTexels = 16385;

// snprintf cuts off whatever does not fit the buffer, so a long reason cannot overrun it.
void say(const char* format, const char* name, const std::string& reason) {
    char message[1200];
    snprintf(message, sizeof message, format, name, reason.c_str());
    print_message(message);
}

void warn_case(const std::string& name) {
    char message[1000];
    snprintf(message, sizeof message, "Warning: case mismatch on '%.900s'", name.c_str());
    print_message(message);
}

// "wall-hrepeat.png" gives RepeatHorizontally alone; "floor-repeat.png" gives both. "-hrepeat."
// never matches "-repeat." because the character before "repeat" is 'h'.
int flags_from_name(const std::string& name) {
    int flags = 0;
    if (name.find("-hrepeat.") != std::string::npos) flags |= RepeatHorizontally;
    if (name.find("-vrepeat.") != std::string::npos) flags |= RepeatVertically;
    if (name.find("-repeat.") != std::string::npos) flags |= RepeatHorizontally | RepeatVertically;
    return flags;
}

void upload_levels(const MipChain& chain, GLint internal, int levels) {
    const GLenum format = chain.channels == 4 ? GL_RGBA : GL_RGB;
    // Alignment 1 because rows of a 3-channel level need not be a multiple of 4 bytes; every level
    // is read from the one buffer at its own offset.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int l = 0; l < levels; ++l)
        glTexImage2D(GL_TEXTURE_2D, l, internal, mip_level_width(chain, l), mip_level_height(chain, l),
                     0, format, GL_UNSIGNED_BYTE, chain.pixels.data() + mip_level_offset(chain, l));
}

GLint internal_format(int channels, int flags) {
    // The generic compressed formats leave the choice of scheme to the driver; they are only asked
    // for with GL 2 or later.
    if ((flags & CompressTexture) && gl_state.caps.major >= 2)
        return channels == 4 ? GL_COMPRESSED_RGBA : GL_COMPRESSED_RGB;
    return channels == 4 ? GL_RGBA : GL_RGB;
}

int levels_for(const MipChain& chain, int flags) {
    return flags & NoMipmaps ? 1 : mip_level_count(chain.width, chain.height);
}

// Size policy: powers of two, the detail setting, then levels the next one reproduces.
void fit_size(const std::string& name, MipChain& chain, bool full_detail, MipAlpha alpha) {
    // The original size is kept only for the log line. A '!' name (full_detail) skips the detail
    // reduction but still loses redundant levels, and the line is written only when some level was
    // dropped.
    const int width = chain.width, height = chain.height;
    if (make_power_of_two(chain, alpha))
        log_printf("Warning: Non power of 2 texture '%.950s'\n", name.c_str());
    int dropped = full_detail ? 0 : drop_detail_levels(chain, texture_state.settings.detail_reduction);
    dropped += drop_redundant_levels(chain);
    if (dropped > 0)
        log_printf("%.64s reduced to %dx%d (originally %dx%d)\n", name.c_str(), chain.width,
                   chain.height, width, height);
}

// Linear search returning the first entry with this id, or nullptr.
TextureEntry* find_texture(GLuint id) {
    for (TextureEntry& e : texture_state.textures)
        if (e.id == id) return &e;
    return nullptr;
}

AnimatedTexture* find_animation(GLuint id) {
    for (AnimatedTexture& a : texture_state.animations)
        if (a.id == id) return &a;
    return nullptr;
}

// Records the binding so bind_texture's cache matches GL, then re-uploads with the animation's own
// flags.
void replace_levels(const AnimatedTexture& anim, const MipChain& chain) {
    glBindTexture(GL_TEXTURE_2D, anim.id);
    texture_state.bound = anim.id;
    upload_levels(chain, internal_format(chain.channels, anim.flags), levels_for(chain, anim.flags));
}

// Returns 0 after printing the decode error. Otherwise the texture starts on the image of
// frames[0], the animation is appended, and memory holds what create_texture measured.
GLuint load_animation(const std::string& name, const std::vector<uint8_t>& bytes, int flags,
                      size_t& memory) {
    AnimationFile file;
    std::string error;
    if (!decode_animation(bytes, file, error)) {
        say("Can't load animation '%.900s': %s", name.c_str(), error);
        return 0;
    }
    AnimatedTexture anim;
    anim.flags = flags;
    anim.ticks_per_frame = file.ticks_per_frame;
    anim.loop = file.loop;
    anim.frames = std::move(file.frames);
    anim.images = std::move(file.images);
    anim.current = anim.frames[0];
    anim.id = create_texture(anim.images[size_t(anim.current)], flags, memory);
    texture_state.animations.push_back(std::move(anim));
    return texture_state.animations.back().id;
}

// Order: strip '!', apply one recorded link, exact cache match, case-insensitive match with a
// warning, then the file. Only the last step can add an entry.
GLuint load_texture_at_depth(const char* requested, int depth) {
    std::string name = requested;
    bool full_detail = false;
    if (!name.empty() && name[0] == '!') {
        name.erase(0, 1);
        full_detail = true;
    }
    // Only the first matching link is applied; its target is the resolved texture's name, so one
    // step reaches the cached entry.
    for (const TextureLink& link : texture_state.links)
        if (link.link == name) {
            name = link.target;
            break;
        }
    for (const TextureEntry& e : texture_state.textures)
        if (e.name == name) return e.id;
    for (const TextureEntry& e : texture_state.textures)
        if (strcasecmp(e.name.c_str(), name.c_str()) == 0) {
            warn_case(name);
            return e.id;
        }
    std::vector<uint8_t> bytes;
    std::string error;
    // A missing file returns 0, and says so only when verbose.
    if (!read_image_bytes(name.c_str(), bytes, error)) {
        if (texture_state.settings.verbose) {
            char message[1000];
            snprintf(message, sizeof message, "Can't open texture \"%.900s\"", name.c_str());
            print_message(message);
        }
        return 0;
    }
    int flags = flags_from_name(name);
    size_t memory = 0;
    GLuint id = 0;
    std::string info;
    switch (image_file_kind(bytes.data(), bytes.size())) {
    case ImageFileKind::Link: {
        std::string target;
        // plain drops a leading '!' so the name check sees the bare name, while the recursive call
        // still gets target with its '!' and so loads at full detail.
        std::string plain = decode_link(bytes, target) && !target.empty() && target[0] == '!' ? target.substr(1) : target;
        if (target.empty() || !is_plain_data_name(plain.c_str())) {
            say("Can't load texture '%.900s': %s", name.c_str(), "bad link");
            return 0;
        }
        // Request at depth 0, its target at 1, and so on; a link file met at depth 8 is refused,
        // so at most eight links are followed.
        if (depth >= kMaxLinkDepth) {
            say("Can't load texture '%.900s': %s", name.c_str(), "too many links");
            return 0;
        }
        id = load_texture_at_depth(target.c_str(), depth + 1);
        // The link is recorded under the requested name, so the next request goes straight to the
        // resolved entry; the link file itself gets no texture entry.
        if (id) texture_state.links.push_back({name, texture_name(id) ? texture_name(id) : target});
        return id;
    }
    case ImageFileKind::Animation:
        // Animations skip fit_size and keep an empty info text.
        id = load_animation(name, bytes, flags, memory);
        if (!id) return 0;
        break;
    default: {
        ImageFile file;
        if (!decode_still_image(name.c_str(), bytes, file, error)) {
            say("Can't load texture '%.900s': %s", name.c_str(), error);
            return 0;
        }
        // Markers in the picture's embedded text choose compression and how alpha is reduced down
        // the mip chain.
        if (file.text.find("[compress]") != std::string::npos) flags |= CompressTexture;
        MipAlpha alpha = file.text.find("[mip_max_alpha]") != std::string::npos ? MipAlpha::Maximum : MipAlpha::Mean;
        fit_size(name, file.chain, full_detail, alpha);
        info = std::move(file.text);
        // The global setting wins over both the name and the [compress] marker.
        if (texture_state.settings.compress == CompressTextures::No) flags &= ~CompressTexture;
        if (texture_state.settings.compress == CompressTextures::Always) flags |= CompressTexture;
        id = create_texture(file.chain, flags, memory);
    }
    }
    // Stamped with the current generation so free_textures can tell old entries from new.
    texture_state.textures.push_back({id, texture_state.generation, memory, std::move(info), name});
    return id;
}

}  // namespace

GLuint create_texture(const MipChain& chain, int flags, size_t& memory) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    texture_state.bound = id;
    // Pending errors are drained first so the check below sees only the wrap calls.
    while (glGetError() != GL_NO_ERROR) {
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, flags & RepeatHorizontally ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, flags & RepeatVertically ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    // If GL_CLAMP_TO_EDGE is rejected, the texture falls back to GL_CLAMP and nearest filtering
    // for magnification and minification.
    const bool edge_clamp = glGetError() == GL_NO_ERROR;
    if (!edge_clamp) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, flags & RepeatHorizontally ? GL_REPEAT : GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, flags & RepeatVertically ? GL_REPEAT : GL_CLAMP);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, edge_clamp ? GL_LINEAR : GL_NEAREST);
    GLint min_filter = flags & NoMipmaps ? (edge_clamp ? GL_LINEAR : GL_NEAREST)
                                         : (edge_clamp ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    const int levels = levels_for(chain, flags);
    // Limits sampling to the levels actually uploaded: 1 with NoMipmaps, so index 0.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    BorderColour border = border_colour(chain);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border.rgba);
    const GLint internal = internal_format(chain.channels, flags);
    upload_levels(chain, internal, levels);
    memory = 0;
    for (int l = 0; l < levels; ++l) {
        // A driver may keep a generic compressed request uncompressed.
        GLint compressed = GL_FALSE;
        // Only a generic compressed request is asked whether it was compressed; otherwise the
        // level's uncompressed byte count is added.
        if (internal == GL_COMPRESSED_RGB || internal == GL_COMPRESSED_RGBA)
            glGetTexLevelParameteriv(GL_TEXTURE_2D, l, GL_TEXTURE_COMPRESSED, &compressed);
        if (compressed) {
            GLint bytes = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, l, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &bytes);
            memory += size_t(std::max(bytes, 0));
        } else {
            memory += mip_level_bytes(chain, l);
        }
    }
    // texture_memory accumulates across calls until new_texture_generation resets it.
    texture_state.texture_memory += memory;
    return id;
}

GLuint load_texture(const char* name) { return load_texture_at_depth(name, 0); }

// Made once and reused; only free_textures(true) deletes it. Flags 0 means clamped edges with
// mipmaps.
GLuint default_texture() {
    if (!texture_state.default_texture) {
        // Mid grey: plain enough not to be mistaken for a real texture's colours.
        Image grey{1, 1, 3, {128, 128, 128}};
        size_t memory = 0;
        texture_state.default_texture = create_texture(make_mip_chain(grey, MipAlpha::Mean), 0, memory);
    }
    return texture_state.default_texture;
}

GLuint texture_or_default(const char* name) {
    GLuint id = load_texture(name);
    return id ? id : default_texture();
}

GLuint load_companion_map(const char* texture, const char* suffix) {
    // Without shaders no companion map is looked for. Otherwise the first candidate name that
    // loads is used.
    if (!gl_state.shaders_in_use) return 0;
    for (const std::string& name : companion_names(texture, suffix))
        if (GLuint id = load_texture(name.c_str())) return id;
    return 0;
}

const char* texture_name(GLuint id) {
    const TextureEntry* e = find_texture(id);
    return e ? e->name.c_str() : nullptr;
}

const char* texture_info(GLuint id) {
    const TextureEntry* e = find_texture(id);
    // An empty info text reads as nullptr, the same as an unknown id.
    return e && !e->info.empty() ? e->info.c_str() : nullptr;
}

void bind_texture(GLuint id) {
    // Skips the GL call when the id is already bound and counts only real binds; this relies on
    // every glBindTexture in this file updating bound.
    if (id == texture_state.bound) return;
    glBindTexture(GL_TEXTURE_2D, id);
    texture_state.bound = id;
    ++texture_state.texture_binds;
}

// Textures loaded before this keep the older generation, which free_textures(false) deletes; the
// memory total restarts at 0.
void new_texture_generation() {
    ++texture_state.generation;
    texture_state.texture_memory = 0;
}

void free_textures(bool all) {
    TextureState& s = texture_state;
    const bool verbose = s.settings.verbose;
    while (!s.textures.empty()) {
        TextureEntry& e = s.textures.back();
        // Pops from the end until an entry of generation 0 or the current one. With generations
        // [0, 1, 2, 1] and current 2, only the last is deleted and the 1 below the 2 stays.
        if (!all && (e.generation == 0 || e.generation == s.generation)) break;
        if (verbose) log_printf("deleting tid %d (%.900s)\n", int(e.id), e.name.c_str());
        glDeleteTextures(1, &e.id);
        if (s.bound == e.id) s.bound = 0;
        // Links whose target names the deleted texture go too, so no link resolves to a missing
        // entry.
        std::erase_if(s.links, [&](const TextureLink& l) { return strcasecmp(l.target.c_str(), e.name.c_str()) == 0; });
        s.textures.pop_back();
    }
    while (!s.images.empty()) {
        CpuImage& image = s.images.back();
        if (!all && (image.generation == 0 || image.generation == s.generation)) break;
        if (verbose) log_printf("deleting image %.900s\n", image.name.c_str());
        s.images.pop_back();
    }
    // Backwards so that erasing does not shift an element not yet visited; an animation is kept
    // only while its texture entry exists.
    for (size_t i = s.animations.size(); i-- > 0;) {
        if (find_texture(s.animations[i].id)) continue;
        if (verbose) log_printf("deleting anim %d for tid %d\n", int(i), int(s.animations[i].id));
        s.animations.erase(s.animations.begin() + ptrdiff_t(i));
    }
    if (all) {
        if (s.default_texture) glDeleteTextures(1, &s.default_texture);
        s.default_texture = 0;
        s.bound = 0;
        s.textures.shrink_to_fit();
        s.images.shrink_to_fit();
        s.links.clear();
        s.links.shrink_to_fit();
    }
}

void update_animations(int tic) {
    for (AnimatedTexture& anim : texture_state.animations) {
        if (anim.paused) continue;
        // Elapsed tics before start_tic count as 0. With 4 ticks per frame, start 10 and tic 27, f
        // = 17 / 4 = 4; with 3 frames a loop shows frame 1, otherwise the last, frame 2.
        int f = std::max(tic - anim.start_tic, 0) / anim.ticks_per_frame;
        const int count = int(anim.frames.size());
        f = anim.loop ? f % count : std::min(f, count - 1);
        const int image = anim.frames[size_t(f)];
        // Frames index into images, so consecutive frames sharing an image cause no upload.
        if (image == anim.current) continue;
        replace_levels(anim, anim.images[size_t(image)]);
        anim.current = image;
    }
}

void start_animation(GLuint id, int tic) {
    if (AnimatedTexture* anim = find_animation(id)) {
        anim->start_tic = tic;
        anim->paused = false;
    }
}

void pause_animation(GLuint id) {
    if (AnimatedTexture* anim = find_animation(id)) anim->paused = true;
}

// The canvas takes images[0]'s shape, is allocated once with room for the whole chain, and has
// level 0 zeroed on each call. paste_custom_frame refuses to work until this has run.
bool begin_custom_frame(GLuint id) {
    AnimatedTexture* anim = find_animation(id);
    if (!anim) return false;
    const MipChain& shape = anim->images[0];
    if (anim->canvas.pixels.empty())
        anim->canvas = MipChain{shape.width, shape.height, shape.channels,
                                std::vector<uint8_t>(mip_chain_bytes(shape.width, shape.height, shape.channels))};
    std::fill_n(anim->canvas.pixels.begin(), mip_level_bytes(anim->canvas, 0), 0);
    return true;
}

namespace {

// Copies a rectangle of `image` (geometry in fractions of the canvas's size) into the canvas,
// compositing "over" when the picture has alpha.
void paste_into_canvas(MipChain& canvas, const Image& image, const float rect[6]) {
    // Source and destination positions are both scaled by the canvas size. position rounds to the
    // nearest texel: 0.25 of 64 gives ceil(16 - 0.5) = 16. The clamp keeps the int conversion in
    // range.
    const float src_x = rect[0], src_y = rect[1], dst_x = rect[2], dst_y = rect[3], width = rect[4],
                height = rect[5];
    const int W = canvas.width, H = canvas.height;
    auto position = [](float f, int size) {
        double v = std::ceil(double(f) * size - 0.5);
        return int(std::clamp(v, -1e6, 1e6));
    };
    auto length = [](float f, int size) { return int(std::clamp(double(f) * size, -1e6, 1e6)); };
    int sx = position(src_x, W), sy = position(src_y, H), dx = position(dst_x, W), dy = position(dst_y, H);
    int w = length(width, W), h = length(height, H);
    // Clipped to the canvas and to the source picture.
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    w = std::min({w, W - dx, image.width - sx});
    h = std::min({h, H - dy, image.height - sy});
    const int dn = canvas.channels, sn = image.channels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &image.pixels[(size_t(sy + y) * size_t(image.width) + size_t(sx + x)) * size_t(sn)];
            uint8_t* d = &canvas.pixels[(size_t(dy + y) * size_t(W) + size_t(dx + x)) * size_t(dn)];
            const int a = sn == 4 ? s[3] : 255;
            const int da = dn == 4 ? d[3] : 255;
            // A fully transparent source texel leaves a destination with any coverage untouched.
            if (a == 0 && da != 0) continue;
            if (a == 0 || a == 255) {
                memcpy(d, s, 3);
                if (dn == 4) d[3] = uint8_t(a);
            } else if (da == 255) {
                for (int k = 0; k < 3; ++k) d[k] = uint8_t((d[k] * (255 - a) + s[k] * a) / 255);
            } else {
                // The divisor is positive because a > 0 here. With a = 128 and da = 128 the new
                // alpha is 128 + 127 * 128 / 255 = 191.
                const int divisor = a * 255 + (255 - a) * da;
                for (int k = 0; k < 3; ++k) d[k] = uint8_t((d[k] * da * (255 - a) + s[k] * a * 255) / divisor);
                d[3] = uint8_t(a + (255 - a) * da / 255);
            }
        }
}

}  // namespace

bool paste_custom_frame(GLuint id, int frame, const float rect[6]) {
    AnimatedTexture* anim = find_animation(id);
    // frame indexes the frame list, not the images.
    if (!anim || anim->canvas.pixels.empty() || frame < 0 || size_t(frame) >= anim->frames.size())
        return false;
    const MipChain& source = anim->images[size_t(anim->frames[size_t(frame)])];
    if (source.channels != 3 && source.channels != 4) return false;
    paste_into_canvas(anim->canvas, mip_base(source), rect);
    return true;
}

void end_custom_frame(GLuint id) {
    AnimatedTexture* anim = find_animation(id);
    if (!anim || anim->canvas.pixels.empty()) return;
    // Only level 0 was painted, so the chain is rebuilt from it before upload. current is
    // unchanged, so update_animations overwrites the custom frame only once the frame's image
    // changes.
    anim->canvas = make_mip_chain(mip_base(anim->canvas), MipAlpha::Mean);
    replace_levels(*anim, anim->canvas);
}

// A CPU-side cache kept apart from textures: link files are not followed, and a missing file
// returns nullptr without a message.
const MipChain* load_image(const char* requested) {
    std::string name = requested;
    bool full_detail = false;
    if (!name.empty() && name[0] == '!') {
        name.erase(0, 1);
        full_detail = true;
    }
    for (const CpuImage& image : texture_state.images)
        if (image.name == name) return &image.chain;
    for (const CpuImage& image : texture_state.images)
        if (strcasecmp(image.name.c_str(), name.c_str()) == 0) {
            warn_case(name);
            return &image.chain;
        }
    ImageFile file;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!read_image_bytes(name.c_str(), bytes, error)) return nullptr;
    if (!decode_still_image(name.c_str(), bytes, file, error)) {
        say("Can't load image '%.900s': %s", name.c_str(), error);
        return nullptr;
    }
    make_power_of_two(file.chain, MipAlpha::Mean);
    // Detail reduction stops at kMinImageTexels texels.
    if (!full_detail) drop_detail_levels(file.chain, texture_state.settings.detail_reduction, kMinImageTexels);
    drop_redundant_levels(file.chain);
    texture_state.images.push_back({std::move(file.chain), texture_state.generation, name});
    return &texture_state.images.back().chain;
}

// Uncached and without a generation. J6/J7 decode straight to 4 channels; a 3-channel PNG is
// widened with alpha 255. On failure out is left empty.
bool read_rgba(const char* name, Image& out) {
    out = Image{};
    std::vector<uint8_t> bytes;
    std::string error, text;
    if (!read_image_bytes(name, bytes, error)) return false;
    bool ok = false;
    switch (image_file_kind(bytes.data(), bytes.size())) {
    case ImageFileKind::J7:
    case ImageFileKind::J6:
        ok = decode_j(bytes.data(), bytes.size(), 4, out, error);
        break;
    case ImageFileKind::Other:
        ok = decode_png(bytes.data(), bytes.size(), out, text, error);
        if (ok && out.channels == 3) {
            Image rgba{out.width, out.height, 4, std::vector<uint8_t>(size_t(out.width) * size_t(out.height) * 4, 255)};
            for (size_t p = 0; p < size_t(out.width) * size_t(out.height); ++p)
                memcpy(&rgba.pixels[p * 4], &out.pixels[p * 3], 3);
            out = std::move(rgba);
        }
        break;
    default:
        error = "Not a PNG, J6 or J7 picture";
    }
    if (!ok) {
        say("Can't read '%.900s': %s", name, error);
        out = Image{};
    }
    return ok;
}

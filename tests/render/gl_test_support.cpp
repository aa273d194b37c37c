/*
 * Shared GL fixtures for the rendering tests. One hidden 64x64 SDL window and its context are
 * opened on first use and kept for the whole process. GlTest points the game's data and XDG
 * folders into a per-test temporary directory. The helpers draw a reference lit quad, read frames
 * back top row first, make and bind offscreen framebuffer targets with a look-at camera, and save
 * pictures as PNG. GlTest::SetUp has to run before any drawing helper, because the window it opens
 * holds the context they draw into.
 */
#include "gl_test_support.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/messages.h"
#include "files/file_index.h"
#include "image/png_codec.h"
#include "render/gl_setup.h"
#include "render/model_draw.h"
#include "render/text.h"
#include "render/textures.h"

namespace {

// Result of the single attempt to open the window. tried prevents a second attempt after a
// failure, and why keeps the reason to hand back to every later caller.
struct Window {
    bool tried = false;
    bool open = false;
    std::string why;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};
Window the_window;

}  // namespace

// The system's D-Bus library, which SDL's video start-up uses, keeps a buffer until the process
// ends; the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

bool open_gl_window(std::string& why) {
    Window& w = the_window;
    if (!w.tried) {
        w.tried = true;
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            w.why = std::string("no display (") + SDL_GetError() + ")";
        } else {
            // A compatibility profile is asked for first, because the helpers use fixed-function
            // calls such as glBegin and glLightfv, which a core profile does not have.
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
            // The window is hidden and 64x64, the size that read_frame reads by default.
            w.window = SDL_CreateWindow("tarvex test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (w.window) w.context = SDL_GL_CreateContext(w.window);
            if (w.window && !w.context) {
                // A driver without GLSL offers only OpenGL 1.x, below SDL's default request.
                SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
                // With the profile mask cleared and version 1.3 requested, such a driver can still
                // hand out a context.
                SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
                SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
                w.context = SDL_GL_CreateContext(w.window);
            }
            if (!w.window || !w.context)
                w.why = std::string("no OpenGL context (") + SDL_GetError() + ")";
            else
                w.open = true;
        }
    }
    why = w.why;
    return w.open;
}

void GlTest::SetUp() {
    std::string why;
    // GTEST_SKIP returns from SetUp, so without a window none of the steps below run.
    if (!open_gl_window(why)) GTEST_SKIP() << "Skipping GL test: " << why;
    // Both roots are moved into this test's temporary directory. The file index is freed
    // afterwards, so an index of an earlier test's folders is dropped.
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    setenv("QX_HOME", (dir / "data").c_str(), 1);
    free_file_index();
    make_parent_directories(dir / "xdg/Tarvex/");
    make_parent_directories(dir / "data/");
    // Texture state starts fresh for each test, with verbose on.
    texture_state = TextureState{};
    texture_state.settings.verbose = true;
    clear_messages();
}

void GlTest::TearDown() {
    // This matches SetUp: when no window opened, no test touched GL, so there is nothing to free.
    if (!the_window.open) return;
    free_textures(true);
    free_file_index();
    unsetenv("XDG_DATA_HOME");
    unsetenv("QX_HOME");
}

void GlTest::put(const std::string& name, const std::string& bytes) {
    // The name goes under data/, the folder QX_HOME points at. The index is freed after the write,
    // so a later lookup does not use an index built before the file existed.
    std::string path = dir / ("data/" + name);
    make_parent_directories(path);
    std::ofstream(path, std::ios::binary) << bytes;
    free_file_index();
}

bool GlTest::fresh_renderer() {
    // delete_programs runs while gl_state still holds the old programs, and only then is the state
    // reset for set_up_renderer(true) to build anew.
    delete_programs();
    gl_state = GlState{};
    return set_up_renderer(true);
}

void begin_ortho_frame() {
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A depth range of -1 to 1 keeps geometry drawn at z = 0 inside the view volume.
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

Image draw_lit_quad(bool shaders) {
    begin_ortho_frame();

    // Light from the front right: n.l = 0.8 on the quad.
    const GLfloat position[4] = {0.6f, 0.0f, 0.8f, 0.0f};
    const GLfloat diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    const GLfloat none[4] = {0, 0, 0, 1};
    const GLfloat white[4] = {1, 1, 1, 1};
    // The position's w is 0, so the light is directional and n.l is the same over the whole quad.
    // The normal (0,0,1) against (0.6,0,0.8) gives 0.8. With a white material, each colour is the
    // texel times (0.2 + 0.8 × 0.8) = 0.84.
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    // Specular light and global ambient are zeroed, so only the ambient and diffuse terms above
    // reach the frame.
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
    glFogf(GL_FOG_DENSITY, 0.0f);

    // Four coloured quarters, each 8x8 texels, so sampling differences stay inside a quarter.
    Image picture{16, 16, 3, {}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // q picks the quarter; for example x = 10, y = 3 gives q = 1, green. Rows 0-7 are
            // uploaded first and so sit at t near 0, the bottom of the quad, which puts the blue
            // quarter q = 2 at the top left of the frame.
            int q = (y / 8) * 2 + x / 8;
            const uint8_t colours[4][3] = {{230, 40, 40}, {40, 200, 60}, {50, 70, 220}, {240, 240, 240}};
            picture.pixels.insert(picture.pixels.end(), colours[q], colours[q] + 3);
        }
    size_t memory = 0;
    // The 16x16 picture gets a single level. create_texture needs memory, but it is not used here.
    GLuint texture = create_texture(make_mip_chain(picture, MipAlpha::Mean), NoMipmaps, memory);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The shader path lights with the Lit program and sets zero bones. The fixed path turns on GL
    // lighting with light 0 instead.
    if (shaders) {
        use_program(Lit);
        set_bones(0, nullptr, nullptr, nullptr);
    } else {
        use_program(Fixed);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
    }
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glTexCoord2f(0, 0);
    glVertex2f(-0.75f, -0.75f);
    glTexCoord2f(1, 0);
    glVertex2f(0.75f, -0.75f);
    glTexCoord2f(1, 1);
    glVertex2f(0.75f, 0.75f);
    glTexCoord2f(0, 1);
    glVertex2f(-0.75f, 0.75f);
    glEnd();
    // Fixed is restored and lighting and texturing are switched off, so the next drawing starts on
    // the fixed pipeline. The frame is read after that from the buffer just drawn.
    use_program(Fixed);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &texture);

    return read_frame();
}

Image read_frame(int width, int height) {
    // Rows are exactly width × 3 bytes because the pack alignment is set to 1. The default of 4
    // would pad a row such as 63 × 3 = 189 bytes up to 192.
    const size_t row = size_t(width) * 3;
    Image frame{width, height, 3, std::vector<uint8_t>(row * size_t(height))};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, frame.pixels.data());
    // Read back bottom row first; turned over so row 0 is the top.
    Image top_down = frame;
    // Row y of the result is row height - 1 - y as GL returned it. With 64 rows, row 0 takes the
    // 64th row read.
    for (int y = 0; y < height; ++y)
        std::copy_n(frame.pixels.begin() + ptrdiff_t(size_t(height - 1 - y) * row), row,
                    top_down.pixels.begin() + ptrdiff_t(size_t(y) * row));
    return top_down;
}

void fixed_function_renderer() {
    delete_programs();
    gl_state = GlState{};
    // false asks for no shaders, so all drawing goes through the fixed pipeline.
    set_up_renderer(false);
    model_state = ModelState{};
    load_fonts();
}

bool make_offscreen_target(OffscreenTarget& target, int width, int height) {
    target.width = width;
    target.height = height;
    // Buffer 0 is RGBA8 colour and buffer 1 is 24-bit depth, both the size of the target.
    glGenFramebuffers(1, &target.fbo);
    glGenRenderbuffers(2, target.buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, target.buffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, target.buffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    // The framebuffer is still bound on return, so later drawing and read_frame use it until
    // free_offscreen_target binds 0 again.
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target.buffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target.buffers[1]);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void free_offscreen_target(OffscreenTarget& target) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &target.fbo);
    glDeleteRenderbuffers(2, target.buffers);
    // The target is reset, so its size and handles read zero once freed.
    target = OffscreenTarget{};
}

ViewAxes begin_look_at(const OffscreenTarget& target, Vec3 eye, Vec3 at, double tan_half_height) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, target.width, target.height);
    glClearColor(0.62f, 0.7f, 0.78f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane is at 0.5, so the half-height there is 0.5 × tan_half_height. For example, a
    // tangent of 1 gives 0.5, and a 2:1 target then has a half-width of 1.0.
    const double n = 0.5, half = n * tan_half_height, aspect = double(target.width) / target.height;
    glFrustum(-half * aspect, half * aspect, -half, half, n, 200);
    glMatrixMode(GL_MODELVIEW);
    ViewAxes v;
    v.forward = normalize_or(at - eye, {0, 0, -1});
    // Right is forward × world up. That product is zero when looking straight along y, which is
    // the case the {1,0,0} argument is for.
    v.right = normalize_or(cross(v.forward, {0, 1, 0}), {1, 0, 0});
    // Up is derived from right and forward, so the three axes are perpendicular even when forward
    // is tilted.
    v.up = cross(v.right, v.forward);
    // The matrix is column-major, with right, up and -forward as the rows of the rotation, so eye
    // space looks down -z. The glTranslated after it applies to vertices first, moving the eye to
    // the origin before the rotation.
    const GLfloat view[16] = {float(v.right.x), float(v.up.x), float(-v.forward.x), 0,
                              float(v.right.y), float(v.up.y), float(-v.forward.y), 0,
                              float(v.right.z), float(v.up.z), float(-v.forward.z), 0,
                              0, 0, 0, 1};
    glLoadMatrixf(view);
    glTranslated(-eye.x, -eye.y, -eye.z);
    return v;
}

Image read_texture_level(unsigned id, int level, int channels) {
    glBindTexture(GL_TEXTURE_2D, id);
    // The record of the bound texture is kept in step with the GL binding.
    texture_state.bound = id;
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    // The size is read from the level itself, so level 1 of a 16x16 texture comes back 8x8.
    Image out{w, h, channels, std::vector<uint8_t>(size_t(w) * size_t(h) * size_t(channels))};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, out.pixels.data());
    return out;
}

std::string save_frame(const Image& frame, const std::string& name) {
    const char* base = getenv("TARVEX_TEST_TMP");
    // When TARVEX_TEST_TMP is unset or empty, /tmp is used.
    std::string folder = std::string(base && *base ? base : "/tmp") + "/render-frames";
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> png;
    encode_png_8bit(frame, png);
    std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return path;
}

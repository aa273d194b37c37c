#include "app/app_render.h"

#include "app/main_loop.h"
#include "render/gl_setup.h"
#include "core/math.h"
#include "render/model_draw.h"
#include "render/textures.h"

namespace {

// The sky's colour behind everything until the scene draws its sky box.
constexpr float kClearColor[3] = {0.55f, 0.68f, 0.85f};

}  // namespace

void set_up_app_renderer(App& app) {
    if (startup_options.headless) return;
    set_up_renderer(settings.use_shader.index == 1);
    texture_state.settings.detail_reduction = clamp(detail_params.model_texture_reduction, 0, 4);
    texture_state.settings.compress = CompressTextures(clamp(detail_params.compress_textures, 0, 2));
    texture_state.settings.verbose = startup_options.debug_level >= 1;
    app.renderer_ready = true;
}

void draw_app_frame(App& app, int width, int height) {
    if (!app.renderer_ready) return;
    glViewport(0, 0, width, height);
    glClearColor(kClearColor[0], kClearColor[1], kClearColor[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The scene by view mode, the HUD, "Paused", the video frame and the front end are drawn
    // here as they are built.
}

void renderer_new_track(App& app) {
    if (!app.renderer_ready) return;
    new_texture_generation();
    free_textures(false);
    free_models(false);
}

void shut_down_app_renderer(App& app) {
    if (!app.renderer_ready) return;
    free_models(true);
    free_textures(true);
    delete_programs();
    app.renderer_ready = false;
}

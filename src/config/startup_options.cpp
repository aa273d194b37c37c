#include "config/startup_options.h"

#include <cmath>

StartupOptions startup_options;
DetailParams detail_params;

namespace {

double clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void derive_detail_params(const Settings& s, DetailParams* d) {
    // A Ground Geometric Detail of 0 would divide by zero; it gives the detail of 1, the lowest
    // the menu's steps reach before it.
    d->detail = float(0.125 / (s.ground_detail.value < 1 ? 1 : s.ground_detail.value));
    d->ground_texture_reduction = int(clamp(10 - s.ground_texture_detail.value, 0, 10));
    d->ground_texture_size = 32 << s.ground_texture_dim.index;
    double lod_scale = clamp(100 - s.model_detail.value, 0, 100) * 0.02;
    if (lod_scale > 1) lod_scale = lod_scale * lod_scale * lod_scale;
    d->lod_scale = float(lod_scale);
    d->lod_bias = float(50 - 50 * clamp((s.model_detail.value - 10) * 0.05, 0, 1));
    d->model_texture_reduction = int(clamp(10 - s.model_texture_detail.value, 0, 10));
    d->compress_textures = s.texture_compress.index;
    d->roost_frequency = int(s.roost_density.value);
    d->reflections = s.reflections.index;
}

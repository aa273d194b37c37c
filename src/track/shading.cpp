/*
 * Recomputes lighting only for vertices whose dirty bit is set, then clears the bit: the sun
 * direction dotted with the vertex normal, clamped to 0..1, dimmed by the shadow byte (255 gives
 * no sun at all), plus ambient.
 */
#include "track/shading.h"

#include <algorithm>

void update_vertex_shading(HeightField& hf, const TerrainLight& light) {
    for (int j = 0; j < hf.n; ++j) {
        for (int i = 0; i < hf.n; ++i) {
            size_t vertex = size_t(j) * size_t(hf.n) + size_t(i);
            if (!hf.vertex_dirty[vertex]) continue;
            Vec3 normal = vertex_normal(hf, i, j);
            float facing = light.sun[0] * float(normal.x) + light.sun[1] * float(normal.y) +
                           light.sun[2] * float(normal.z);
            float lit = std::clamp(facing, 0.0f, 1.0f) * (1.0f - float(hf.shadow[vertex]) / 255.0f);
            for (int c = 0; c < 3; ++c) {
                // Half scale: full sun of colour 1 plus ambient 0.5 gives (1 + 0.5) * 0.5 * 255 =
                // 191.25, stored as 191.
                float value = (light.sun_colour[c] * lit + light.ambient[c]) * 0.5f * 255.0f;
                // Clamped before converting, so that no light (not even a broken one) can
                // overflow the integer.
                value = value > 255.0f ? 255.0f : (value > 0.0f ? value : 0.0f);
                hf.shading[vertex * 3 + size_t(c)] = uint8_t(int(value));
            }
            hf.vertex_dirty[vertex] = false;
        }
    }
}

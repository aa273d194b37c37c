// The physics asks the height field for heights, normals and tiles many times per tic, and the
// ruts rewrite vertices and refresh their normals; all of it must stay cheap on a large field.
#include <benchmark/benchmark.h>

#include <cmath>

#include "track/height_field.h"

namespace {

HeightField rolling_field() {
    HeightField hf;
    init_height_field(hf, 9, 1.0f, -20.0f, 20.0f);  // 1025 x 1025 vertices
    for (int j = 0; j < hf.n; ++j)
        for (int i = 0; i < hf.n; ++i)
            hf.heights[size_t(j) * size_t(hf.n) + size_t(i)] =
                10.0f * std::sin(float(i) * 0.05f) * std::cos(float(j) * 0.03f);
    finish_height_field(hf);
    return hf;
}

void BM_HeightQueries(benchmark::State& state) {
    HeightField hf = rolling_field();
    float x = 3.3f, z = 7.7f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(elevation_at(hf, x, z));
        benchmark::DoNotOptimize(triangle_normal_at(hf, x, z));
        benchmark::DoNotOptimize(tile_index_at(hf, x, z));
        x = x > 1000.0f ? 3.3f : x + 1.37f;
        z = z > 1000.0f ? 7.7f : z + 0.91f;
    }
}
BENCHMARK(BM_HeightQueries);

// A rut: rewrite a 5 x 5 patch, then the vertex normals around it that the shading needs.
void BM_RewritePatch(benchmark::State& state) {
    HeightField hf = rolling_field();
    int centre = 500;
    for (auto _ : state) {
        for (int j = centre - 2; j <= centre + 2; ++j)
            for (int i = centre - 2; i <= centre + 2; ++i)
                set_vertex_height(hf, i, j, vertex_height(hf, i, j) - 0.01f);
        for (int j = centre - 3; j <= centre + 3; ++j)
            for (int i = centre - 3; i <= centre + 3; ++i) benchmark::DoNotOptimize(vertex_normal(hf, i, j));
        centre = centre > 900 ? 100 : centre + 7;
    }
}
BENCHMARK(BM_RewritePatch);

}  // namespace

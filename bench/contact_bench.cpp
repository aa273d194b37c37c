// Every tic each simulated rider asks for both tyres' deepest contact and a dozen sphere
// contacts, and the tyre pass probes both wheels again; these must stay cheap on rough ground.
#include <benchmark/benchmark.h>

#include <cmath>

#include "track/terrain_contact.h"

namespace {

HeightField rough_field() {
    HeightField hf;
    init_height_field(hf, 7, 1.0f, -3.0f, 3.0f);  // 257 x 257 vertices
    for (int j = 0; j < hf.n; ++j)
        for (int i = 0; i < hf.n; ++i)
            hf.heights[size_t(j) * size_t(hf.n) + size_t(i)] =
                2.0f * std::sin(float(i) * 0.7f) * std::cos(float(j) * 0.45f);
    hf.tiles.assign(1, TileInfo{});
    finish_height_field(hf);
    return hf;
}

// A wheel rolling along a line across the bumps, its axle tilting as a leaning bike's does.
template <TerrainContact (*Query)(const HeightField&, const WheelGeometry&)>
void BM_Wheel(benchmark::State& state) {
    HeightField hf = rough_field();
    double s = 10;
    for (auto _ : state) {
        double lean = 0.6 * std::sin(s * 0.1);
        WheelGeometry wheel{{s, elevation_at(hf, float(s), 100.0f) + 1.0, 100.0},
                            {std::cos(lean), std::sin(lean), 0}, 0.8333, 0.3333};
        benchmark::DoNotOptimize(Query(hf, wheel));
        s = s > 240 ? 10 : s + 0.37;
    }
}
BENCHMARK(BM_Wheel<wheel_probe_contact>)->Name("BM_WheelProbe");
BENCHMARK(BM_Wheel<wheel_deepest_contact>)->Name("BM_WheelDeepest");

void BM_Sphere(benchmark::State& state) {
    HeightField hf = rough_field();
    double s = 10;
    for (auto _ : state) {
        Vec3 centre{s, elevation_at(hf, float(s), 50.0f) + 0.3, 50.0};
        benchmark::DoNotOptimize(sphere_terrain_contact(hf, centre, 0.5));
        s = s > 240 ? 10 : s + 0.37;
    }
}
BENCHMARK(BM_Sphere);

}  // namespace

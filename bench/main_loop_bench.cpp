// The main loop's own cost per frame on the headless platform: time measurement, input, control
// axes and the tic bookkeeping, without drawing or a race.
#include <benchmark/benchmark.h>

#include "app/main_loop.h"
#include "platform/headless.h"

namespace {

void BM_HeadlessFrame(benchmark::State& state) {
    startup_options = StartupOptions{};
    startup_options.lock_fps = 128;
    App app;
    platform_init_headless(app.platform);
    resolve_input_map(app.input, app.platform, settings);
    for (auto _ : state) main_loop_frame(app);
    state.SetItemsProcessed(app.loop.tics_run);
    platform_destroy(app.platform);
}
BENCHMARK(BM_HeadlessFrame);

}  // namespace

// Track digests and the fixed-file check hash whole data files at load time.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/ripemd160.h"

static void BM_Ripemd160(benchmark::State& state) {
    std::vector<unsigned char> data(size_t(state.range(0)), 0x5a);
    for (auto _ : state) benchmark::DoNotOptimize(ripemd160(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Ripemd160)->Arg(4096)->Arg(1 << 20);

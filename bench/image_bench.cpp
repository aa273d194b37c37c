// A large texture on its way to the screen: decoding a 1024x1024 picture as PNG and as J7,
// building its mip chain, and uploading the chain to GL (which needs a display; run it through
// tests/support/with-display.sh).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>

#include "image/image_files.h"
#include "image/j_format.h"
#include "image/png_codec.h"
#include "render/textures.h"

namespace {

// Something like a real texture: smooth shapes with grain, and a soft alpha edge.
Image picture() {
    // Four bytes per pixel in rows of 1024, so pixel (x, y) starts at byte (y * 1024 + x) * 4, as
    // the loop below indexes it.
    Image image{1024, 1024, 4, std::vector<uint8_t>(size_t(1024) * 1024 * 4)};
    // A fixed seed makes every call build the same picture, so the PNG and J7 inputs and the mip
    // chain all start from identical pixels.
    uint32_t grain = 1;
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) {
            // A linear congruential step; its top four bits give 0..15, and subtracting 8 gives
            // grain from -8 to 7 added to each colour channel.
            grain = grain * 1664525u + 1013904223u;
            int g = int(grain >> 28) - 8;
            uint8_t* p = &image.pixels[(size_t(y) * 1024 + size_t(x)) * 4];
            // Each channel is clamped to 0..255 before narrowing, because the wave plus grain can
            // leave the byte range.
            p[0] = uint8_t(std::clamp(int(128 + 100 * std::sin(x * 0.02) * std::cos(y * 0.013)) + g, 0, 255));
            p[1] = uint8_t(std::clamp(int(110 + 60 * std::sin((x + y) * 0.01)) + g, 0, 255));
            p[2] = uint8_t(std::clamp(int(90 + 40 * std::cos(y * 0.03)) + g, 0, 255));
            // The alpha is 0 up to x = 100 and rises by 2 per column, reaching 255 from x = 228
            // on; this is the soft edge.
            p[3] = uint8_t(std::clamp((x - 100) * 2, 0, 255));
        }
    return image;
}

// Encoding happens once per benchmark, before the timed loop, so only decoding is measured.
std::vector<uint8_t> png_bytes() {
    std::vector<uint8_t> out;
    encode_png_8bit(picture(), out);
    return out;
}

std::vector<uint8_t> j7_bytes() {
    // The J7 encoder returns a string; its bytes are copied into a vector so both decoders take
    // the same kind of input.
    std::string j7 = encode_j(picture());
    return {j7.begin(), j7.end()};
}

void BM_DecodePng(benchmark::State& state) {
    // The image and the error strings are reused on every iteration, so each decode writes over
    // the previous result.
    std::vector<uint8_t> bytes = png_bytes();
    Image image;
    std::string text, error;
    for (auto _ : state) benchmark::DoNotOptimize(decode_png(bytes.data(), bytes.size(), image, text, error));
    // Integer division truncates the size to whole KiB.
    state.SetLabel(std::to_string(bytes.size() / 1024) + " KiB file");
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

void BM_DecodeJ7(benchmark::State& state) {
    std::vector<uint8_t> bytes = j7_bytes();
    Image image;
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(decode_j(bytes.data(), bytes.size(), 4, image, error));
    state.SetLabel(std::to_string(bytes.size() / 1024) + " KiB file");
}
BENCHMARK(BM_DecodeJ7)->Unit(benchmark::kMillisecond);

void BM_MipChain(benchmark::State& state) {
    Image image = picture();
    for (auto _ : state) benchmark::DoNotOptimize(make_mip_chain(image, MipAlpha::Mean));
}
BENCHMARK(BM_MipChain)->Unit(benchmark::kMillisecond);

// Decoding and the mip chain together, as a texture load does them, from each format.
void BM_StillImage(benchmark::State& state) {
    // Argument 0 selects the PNG bytes and argument 1 selects the J7 bytes.
    std::vector<uint8_t> bytes = state.range(0) ? j7_bytes() : png_bytes();
    ImageFile file;
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(decode_still_image("bench", bytes, file, error));
    state.SetLabel(state.range(0) ? "J7" : "PNG");
}
BENCHMARK(BM_StillImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Upload(benchmark::State& state) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no display");
        return;
    }
    // GL attributes take effect only for windows and contexts created after they are set, so this
    // comes before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    // A context is only attempted when the window exists, and a null result from either step skips
    // the benchmark.
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    // The chain is built once, outside the loop, so the timing covers only the upload.
    MipChain chain = make_mip_chain(picture(), MipAlpha::Mean);
    for (auto _ : state) {
        size_t memory = 0;
        GLuint id = create_texture(chain, 0, memory);
        // glFinish waits until the driver has really taken the data, so the upload cost falls
        // inside the iteration; deleting the texture keeps memory from growing across iterations.
        glFinish();
        glDeleteTextures(1, &id);
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_Upload)->Unit(benchmark::kMillisecond);

}  // namespace

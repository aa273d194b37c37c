#pragma once
// Sound tables: short recordings of engine cycles laid out by rpm (rows) and load (columns),
// from which the engine voices take their grains. Tables are cached by name and sample files
// by path for the whole run; two built-in tables serve bikes without files.
//
// Table file: "SOUNDTABLE rows columns"; one rpm per row (rising); one load per column
// (rising, 0..1); then per row, per column: a remap list of integers ended by -1, the number
// of engine cycles in the sample and the sample's "@" name. A sample file is raw mono 16-bit
// signed little-endian.
#include <map>
#include <memory>
#include <string>
#include <vector>

// Bounds on what a file may ask for.
inline constexpr int kMaxTableRows = 64;
inline constexpr int kMaxTableColumns = 64;
inline constexpr int kMaxRemapEntries = 1024;
inline constexpr int kMaxSampleCycles = 4096;
inline constexpr int kMaxSampleBytes = 4 * 1024 * 1024;

struct SoundCell {
    std::shared_ptr<const std::vector<float>> samples;  // -1..1, never empty
    int cycles = 1;                                     // 1..samples, whole cycles
    std::vector<int> remap;                             // cycle numbers, each 0..cycles-1
};

struct SoundTable {
    std::string name;
    int rows = 0, columns = 0;
    std::vector<float> rpm;   // per row, rising
    std::vector<float> load;  // per column, rising, 0..1
    std::vector<SoundCell> cells;  // row-major
    const SoundCell& cell(int row, int column) const {
        return cells[size_t(row * columns + column)];
    }
};

struct SoundTableCache {
    std::map<std::string, std::unique_ptr<SoundTable>> tables;  // null: the file failed
    std::map<std::string, std::shared_ptr<const std::vector<float>>> samples;  // null: failed
};

inline constexpr const char* kDefaultFourStroke = "default_four_stroke";
inline constexpr const char* kDefaultTwoStroke = "default_two_stroke";

// The built-in table of that name, made on first use.
const SoundTable* builtin_sound_table(SoundTableCache& cache, const char* name);

// The table `name` from the cache or its file; null when it fails, with the reason in `error`
// (the first failure is logged with it; later calls fail quietly from the cache).
const SoundTable* load_sound_table(SoundTableCache& cache, const char* name, std::string* error);

// A sample file from the cache or the file; null when it cannot be read or is empty.
std::shared_ptr<const std::vector<float>> load_sound_sample(SoundTableCache& cache,
                                                            const char* name);


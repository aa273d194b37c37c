/*
 * Loads and caches the engine sound tables and their sample files. load_sound_table first asks
 * builtin_sound_table, which returns any cached name and otherwise builds the two built-in tables
 * from synthetic waves. Any other name is parsed by read_table, which reads the header, the two
 * axes through read_axis and each cell through read_cell, in the file's row-major order. read_cell
 * gets its sample through load_sound_sample, so cells that name one file share one decoded vector.
 * Failed tables and samples are cached as null, so each file is read at most once per run.
 */
#include "sound/sound_table.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "core/math.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "platform/log.h"

namespace {

constexpr int kBuiltinSamples = 1024;

// One engine cycle of the built-in sounds, x running 0..1 over the cycle.
float four_stroke_wave(float x) {
    // A rectified sine with three humps per cycle, shifted down by 0.5 and halved, makes the body
    // of the cycle.
    float v = (std::fabs(std::sin(3 * float(kPi) * x + 0.5246f)) - 0.5f) * 0.5f;
    // In the first quarter a two-period sine burst is added, fading linearly from full at x = 0 to
    // nothing at x = 0.25.
    if (x < 0.25f) v += std::sin(16 * float(kPi) * x) * (1 - 4 * x);
    return v;
}

// One sine period over the first quarter, fading out the same way, then silence.
float two_stroke_wave(float x) { return x < 0.25f ? std::sin(8 * float(kPi) * x) * (1 - 4 * x) : 0; }

// One row at rpm 0, loads 0 and 1; the closed-throttle cell is the open one at a quarter.
std::unique_ptr<SoundTable> builtin_table(const char* name, float (*wave)(float)) {
    auto open = std::make_shared<std::vector<float>>(kBuiltinSamples);
    auto closed = std::make_shared<std::vector<float>>(kBuiltinSamples);
    for (int i = 0; i < kBuiltinSamples; ++i) {
        // Dividing by 1023 rather than 1024 puts the last sample exactly at x = 1.
        const float v = wave(float(i) / float(kBuiltinSamples - 1));
        (*open)[size_t(i)] = v;
        (*closed)[size_t(i)] = v * 0.25f;
    }
    auto table = std::make_unique<SoundTable>();
    table->name = name;
    table->rows = 1;
    table->columns = 2;
    // One row at rpm 0 with loads 0 and 1, so cell(0, 0) is the closed-throttle cell and cell(0,
    // 1) the open one.
    table->rpm = {0};
    table->load = {0, 1};
    table->cells.resize(2);
    table->cells[0].samples = closed;
    table->cells[1].samples = open;
    return table;
}

// Stores the reason only when the caller passed somewhere to put it, and returns false so a
// failure fits in one statement.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

std::string cell_text(int row, int column) {
    char text[64];
    snprintf(text, sizeof text, "(%d, %d) ", row, column);
    return text;
}

// The numbers of one axis: finite, rising (equal neighbours allowed) and, for loads, in 0..1.
bool read_axis(Stream* s, std::vector<float>& values, int count, bool is_load, std::string* error) {
    values.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        float v;
        // The leading space skips any whitespace, line ends included, so values may be laid out
        // freely.
        if (stream_scanf(s, " %f", &v) != 1 || !std::isfinite(v))
            return fail(error, is_load ? "Bad load value" : "Bad rpm value");
        if (is_load && (v < 0 || v > 1)) return fail(error, "Load outside 0..1");
        if (!is_load && (v < 0 || v > 100000)) return fail(error, "Rpm outside 0..100000");
        // Only a fall is refused, so equal neighbours pass.
        if (i > 0 && v < values[size_t(i - 1)])
            return fail(error, is_load ? "Loads must rise" : "Rpm values must rise");
        values[size_t(i)] = v;
    }
    return true;
}

bool read_cell(SoundTableCache& cache, Stream* s, int row, int column, SoundCell& cell,
               std::string* error) {
    std::vector<int> remap;
    for (;;) {
        // INT_MIN is taken as a failed read; since -1 ends the list, it can never be an entry
        // itself.
        const int v = scan_int(s);
        if (v == INT_MIN) return fail(error, cell_text(row, column) + "Bad remap entry");
        if (v == -1) break;
        if (int(remap.size()) >= kMaxRemapEntries)
            return fail(error, cell_text(row, column) + "Remap list too long");
        remap.push_back(v);
    }
    float cycles;
    char name[1024];
    // %1023s leaves room for the terminator in the 1024-byte buffer.
    if (stream_scanf(s, " %f %1023s", &cycles, name) != 2 || !std::isfinite(cycles))
        return fail(error, cell_text(row, column) + "Bad cycle count or sample name");
    // Cycles are truncated to whole ones, e.g. 2.7 gives 2; anything below 1 or above
    // kMaxSampleCycles becomes 0 and is refused.
    const int whole = cycles >= 1 && cycles <= kMaxSampleCycles ? int(cycles) : 0;
    if (whole < 1) return fail(error, cell_text(row, column) + "Bad cycle count");
    if (!is_plain_data_name(name))
        return fail(error, cell_text(row, column) + "Sample name '" + std::string(name, 0, 512) +
                               "' is not a plain \"@\" name");
    cell.samples = load_sound_sample(cache, name);
    if (!cell.samples)
        return fail(error, cell_text(row, column) + "Error reading '" + std::string(name, 0, 512) + "'");
    // Refusing more cycles than samples keeps at least one sample per cycle.
    if (whole > int(cell.samples->size()))
        return fail(error, cell_text(row, column) + "More cycles than samples");
    cell.cycles = whole;
    // Entries are reduced into 0..whole-1, negatives included: with 4 cycles both 9 and -3 become
    // 1.
    for (int& k : remap) k = ((k % whole) + whole) % whole;
    cell.remap = std::move(remap);
    return true;
}

std::unique_ptr<SoundTable> read_table(SoundTableCache& cache, const char* name,
                                       std::string* error) {
    UniqueStream s(stream_open(name, "rb"));
    if (!s) {
        fail(error, "Can't open it");
        return nullptr;
    }
    auto table = std::make_unique<SoundTable>();
    table->name = name;
    int rows = 0, columns = 0;
    if (stream_scanf(s.get(), " SOUNDTABLE %d %d", &rows, &columns) != 2) {
        fail(error, "Not a sound table");
        return nullptr;
    }
    if (rows < 1 || rows > kMaxTableRows || columns < 1 || columns > kMaxTableColumns) {
        fail(error, "Bad table size");
        return nullptr;
    }
    table->rows = rows;
    table->columns = columns;
    if (!read_axis(s.get(), table->rpm, rows, false, error) ||
        !read_axis(s.get(), table->load, columns, true, error))
        return nullptr;
    // Cells are filled in file order, row by row, which is the index SoundTable::cell computes.
    table->cells.resize(size_t(rows * columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (!read_cell(cache, s.get(), r, c, table->cells[size_t(r * columns + c)], error))
                return nullptr;
    return table;
}

}  // namespace

const SoundTable* builtin_sound_table(SoundTableCache& cache, const char* name) {
    // Any cached name comes back here, file tables and cached failures (null) included;
    // load_sound_table relies on this.
    auto found = cache.tables.find(name);
    if (found != cache.tables.end()) return found->second.get();
    std::unique_ptr<SoundTable> table;
    if (strcmp(name, kDefaultFourStroke) == 0) table = builtin_table(name, four_stroke_wave);
    else if (strcmp(name, kDefaultTwoStroke) == 0) table = builtin_table(name, two_stroke_wave);
    else return nullptr;
    return (cache.tables[name] = std::move(table)).get();
}

const SoundTable* load_sound_table(SoundTableCache& cache, const char* name, std::string* error) {
    if (const SoundTable* builtin = builtin_sound_table(cache, name)) return builtin;
    auto found = cache.tables.find(name);
    if (found != cache.tables.end()) {
        // A cached null is an earlier failure, already logged then, so this call only reports it.
        if (!found->second && error) *error = "It failed before";
        return found->second.get();
    }
    std::string why;
    std::unique_ptr<SoundTable> table = read_table(cache, name, &why);
    if (!table) log_printf("Sound table '%.512s': %s\n", name, why.c_str());
    // On success why is empty, so the caller's error string is cleared.
    if (error) *error = why;
    // The result, null included, is cached so the file is not read again.
    return (cache.tables[name] = std::move(table)).get();
}

std::shared_ptr<const std::vector<float>> load_sound_sample(SoundTableCache& cache,
                                                            const char* name) {
    auto found = cache.samples.find(name);
    if (found != cache.samples.end()) return found->second;
    std::shared_ptr<const std::vector<float>> result;
    UniqueStream s(stream_open(name, "rb"));
    if (s) {
        // Read at most one byte past the limit, so an oversized file is refused without being
        // read whole.
        std::vector<uint8_t> bytes(size_t(kMaxSampleBytes) + 1);
        const size_t got = read_bytes(s.get(), bytes.data(), bytes.size());
        if (got > size_t(kMaxSampleBytes)) {
            log_printf("Sound sample '%.512s' is over %d bytes\n", name, kMaxSampleBytes);
        } else if (got >= 2) {
            auto samples = std::make_shared<std::vector<float>>(got / 2);
            for (size_t i = 0; i < samples->size(); ++i) {
                // Two little-endian bytes form a signed 16-bit value, scaled so -32768 maps to -1
                // and 32767 to just under 1; an odd final byte is ignored.
                const int16_t v = int16_t(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
                (*samples)[i] = float(v) / 32768.0f;
            }
            result = std::move(samples);
        }
    }
    // Failures are cached as null, so a missing, short or oversized file is not opened again.
    cache.samples[name] = result;
    return result;
}

/*
 * Reads a track's surface types into TileInfo records, either from the keyed "tileinfo" text or
 * from the older one-line-per-texture "texturelist". Both readers take lines through
 * read_text_line, which skips lines that are too long or hold a zero byte, and both stop once
 * kMaxTileTypes tiles are held. In tileinfo, the lines before each "addtile" fill a PendingTile,
 * which commit_pending then turns into a tile. In texturelist, each non-blank line is a tile on
 * its own. Once all tiles are read, compute_transition_codes derives each tile's code from its
 * texture's base name.
 */
#include "track/tile_info.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/messages.h"
#include "files/stream.h"
#include "track/track_files.h"
#include "track/loading_progress.h"

// The base name keeps the slash, so "@textures/grass.png" gives "/grass.png" while "@grass.png"
// gives "grass.png". tile_named compares base names in this form.
std::string texture_base_name(const std::string& texture) {
    size_t slash = texture.rfind('/');
    if (slash != std::string::npos) return texture.substr(slash);
    return !texture.empty() && texture[0] == '@' ? texture.substr(1) : texture;
}

namespace {

// The first tile whose base name is `part` followed by '.', or -1.
int tile_named(const std::vector<TileInfo>& tiles, const std::string& part) {
    for (size_t t = 0; t < tiles.size(); ++t) {
        const std::string& base = tiles[t].base_name;
        if (base.size() > part.size() && base.compare(0, part.size(), part) == 0 &&
            base[part.size()] == '.')
            return int(t);
    }
    return -1;
}

// A blend texture is named "A-B-wxyz.ext": tile A's name, tile B's name and four binary digits
// telling which corners show B. "A-altN..." is another texture of tile A.
int32_t transition_code(const std::vector<TileInfo>& tiles, int self) {
    // A plain tile's code packs its own index as both A and B with no corners, so tile 3 gives 3 ×
    // 65536 + 3 × 256 = 197376.
    int32_t plain = self * 65536 + self * 256;
    const std::string& base = tiles[size_t(self)].base_name;
    size_t dash = base.find('-');
    if (dash == std::string::npos) return plain;
    int a = tile_named(tiles, base.substr(0, dash));
    // A name whose first part matches no tile is treated as a plain texture of its own.
    if (a < 0) return plain;

    std::string rest = base.substr(dash + 1);
    // "-altN" takes tile A's plain code, so an alternative texture is coded like A itself.
    if (rest.size() >= 4 && rest.compare(0, 3, "alt") == 0 && rest[3] >= '0' && rest[3] <= '9')
        return a * 65536 + a * 256;

    size_t second_dash = rest.find('-');
    int b = tile_named(tiles, rest.substr(0, second_dash));
    // When B names no tile, the code is -256 whatever A is.
    if (b < 0) return -256;
    int corners = 0;
    // The corners are read as a binary number with the first digit highest. A digit other than 0
    // or 1, or fewer than four characters, leaves corners at 0. For example, tiles 0 "grass.png"
    // and 1 "dirt.png" with "grass-dirt-0011.png" give 0 × 65536 + 1 × 256 + 3 = 259.
    if (second_dash != std::string::npos && rest.size() >= second_dash + 5) {
        for (size_t d = second_dash + 1; d < second_dash + 5; ++d) {
            if (rest[d] != '0' && rest[d] != '1') {
                corners = 0;
                break;
            }
            corners = corners * 2 + (rest[d] - '0');
        }
    }
    return a * 65536 + b * 256 + corners;
}

}  // namespace

void compute_transition_codes(std::vector<TileInfo>& tiles) {
    // Runs over the finished list, because a blend texture may name tiles that come after it.
    for (size_t t = 0; t < tiles.size(); ++t) tiles[t].transition_code = transition_code(tiles, int(t));
}

namespace {

constexpr int kLineChars = 1023;

enum class LineRead { Line, TooLong, HasZeroByte, End };

// One line of at most 1023 characters, without its line feed. A longer line is consumed whole
// and reported as too long, so its tail is never taken for a line of its own.
LineRead read_text_line(Stream* stream, std::string& line) {
    char buffer[kLineChars + 1];
    // The bytes past the line stay 1, so the terminator read_line writes is the last zero: one
    // before it is a zero byte inside the line, which would silently cut it short.
    memset(buffer, 1, sizeof buffer);
    if (!read_line(stream, buffer, sizeof buffer)) return LineRead::End;
    // Scans back from the end to the last zero, which is the terminator, so used becomes the
    // number of bytes read_line stored. For example, "ab\n" gives used 3.
    size_t used = sizeof buffer - 1;
    while (buffer[used] != '\0') --used;
    line = buffer;
    const bool zero_byte = line.size() < used;
    if (!line.empty() && buffer[used - 1] == '\n') {
        if (zero_byte) return LineRead::HasZeroByte;
        line.pop_back();
        return LineRead::Line;
    }
    // A buffer without a line feed is either the file's last line or a longer line that was cut
    // off, and only the stream's end tells them apart.
    if (peek_char(stream) < 0)  // the last line, without a line feed
        return zero_byte ? LineRead::HasZeroByte : LineRead::Line;
    int c;
    // Reads up to and including the line feed, so the next call starts on the next line.
    while ((c = read_char(stream)) >= 0 && c != '\n') {
    }
    return LineRead::TooLong;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A decimal number as the text scanner reads "%f": blanks, an optional sign, digits with an
// optional point, an optional exponent. No infinity, NaN or hexadecimal form, and a value too
// large for a float is refused too, so nothing non-finite reaches the physics.
bool read_decimal(const char*& p, float& out) {
    const char* q = p;
    while (is_blank(*q)) ++q;
    const char* start = q;
    if (*q == '+' || *q == '-') ++q;
    int digits = 0;
    while (*q >= '0' && *q <= '9') ++q, ++digits;
    if (*q == '.') {
        ++q;
        while (*q >= '0' && *q <= '9') ++q, ++digits;
    }
    if (digits == 0) return false;
    // An exponent is taken only when at least one digit follows it, so "2e" reads as 2 and leaves
    // p at the 'e'.
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            q = e;
        }
    }
    // Only the span checked above is handed to strtod, so its wider forms such as "inf" or
    // hexadecimal never reach it.
    float value = float(strtod(std::string(start, q).c_str(), nullptr));
    if (!std::isfinite(value)) return false;
    out = value;
    p = q;
    return true;
}

// `count` numbers, leaving `p` after the last; false (with `p` unchanged) unless all are there.
bool read_decimals(const char*& p, float* out, int count) {
    // Works on a copy, so a failure partway leaves the caller's pointer where it was.
    // read_texturelist relies on this to fall back to the whole line.
    const char* q = p;
    for (int k = 0; k < count; ++k)
        if (!read_decimal(q, out[k])) return false;
    p = q;
    return true;
}

bool read_integer(const char* text, int32_t& out) {
    while (is_blank(*text)) ++text;
    char* end;
    errno = 0;
    long value = strtol(text, &end, 10);
    // The explicit int32 bounds matter where long is 64-bit. Anything after the digits is ignored,
    // so "2x" reads as 2.
    if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    out = int32_t(value);
    return true;
}

// Each format has at most one %s. The precisions callers use keep the text within the buffer, and
// snprintf truncates anything longer.
void warn(const char* format, const char* detail = "") {
    char message[1100];
    snprintf(message, sizeof message, format, detail);
    print_message(message);
}

// A number truncated to an integer and kept in a byte, as colours and fades are stored.
uint8_t low_byte(double value) {
    // NaN and values outside the int32 range give 0. Otherwise the value is truncated toward zero
    // and its low 8 bits are kept, so 300 gives 44 and -1 gives 255.
    if (!(value > -2147483648.0 && value < 2147483648.0)) return 0;
    return uint8_t(uint32_t(int32_t(value)) & 0xFF);
}

// The words of a roost line: split at blanks and control white space, with double quotes around
// stretches that keep them (the quotes are dropped).
std::vector<std::string> roost_words(const std::string& value) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, in_word = false;
    // A quote toggles quoting and starts a word even if nothing follows, so "" yields an empty
    // word. For example, texture="a b.png" size=2 gives the words texture=a b.png and size=2.
    for (char c : value) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && strchr(" \f\n\r\t\b", c)) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

void read_roost(RoostParams& roost, const std::string& value, const TrackServices& services) {
    // Every roost line makes the set a plain roost, and only a non-zero splash below changes that.
    // Parameters not named on the line keep the values the set already had.
    roost.kind = RoostKind::Roost;
    struct NumericKey {
        const char* key;
        float RoostParams::*field;
    };
    static constexpr NumericKey kFloats[] = {
        {"count", &RoostParams::count},           {"dig", &RoostParams::dig},
        {"slip_threshold", &RoostParams::slip_threshold},
        {"slow_angle", &RoostParams::slow_angle}, {"fast_angle", &RoostParams::fast_angle},
        {"slow_speed", &RoostParams::slow_speed}, {"fast_speed", &RoostParams::fast_speed},
        {"size", &RoostParams::size},             {"grow", &RoostParams::grow},
        {"drag", &RoostParams::drag},             {"vscale", &RoostParams::vscale},
        {"randomize", &RoostParams::randomize},
    };
    static constexpr const char* kColours[] = {"r", "g", "b", "a"};
    static constexpr const char* kFades[] = {"fade_r", "fade_g", "fade_b", "fade_a"};

    for (const std::string& word : roost_words(value)) {
        size_t equals = word.find('=');
        std::string key = word.substr(0, equals);
        // A word without '=' gets an empty number text and falls into the unknown-parameter
        // warning below.
        const char* number_text = equals == std::string::npos ? "" : word.c_str() + equals + 1;
        if (equals != std::string::npos && key == "texture") {
            // A refused name keeps the texture the set already had, which is the default from
            // start_pending unless an earlier word set one.
            if (data_name_accepted(number_text, "Texture"))
                roost.texture = load_track_texture(services, number_text);
            continue;
        }
        float* field = nullptr;
        int colour = -1, fade = -1;
        for (const NumericKey& k : kFloats)
            if (key == k.key) field = &(roost.*k.field);
        for (int c = 0; c < 4; ++c) {
            if (key == kColours[c]) colour = c;
            if (key == kFades[c]) fade = c;
        }
        bool splash = key == "splash";
        if (equals == std::string::npos || (!field && colour < 0 && fade < 0 && !splash)) {
            char message[100];
            snprintf(message, sizeof message, "tileinfo warning: unknown roost parameter '%.40s'\n",
                     word.c_str());
            print_message(message);
            continue;
        }
        float number = 0;
        const char* p = number_text;
        // A bad number is still stored, as 0, after the warning. Text after a valid number is
        // ignored, so "size=2x" sets 2.
        if (!read_decimal(p, number)) {
            number = 0;
            warn("tileinfo warning: bad %s\n", key.c_str());
        }
        if (field) *field = number;
        if (colour >= 0) roost.colour[colour] = low_byte(number);
        // Fades are multiplied by 0.0078125 before the byte is taken, so fade_r=256 gives 2 and
        // fade_r=-128 gives -1.
        if (fade >= 0) roost.fade[fade] = int8_t(low_byte(double(number) * 0.0078125));
        // Once set, Splash stays for the rest of the line even if a later splash word is 0.
        if (splash && number != 0) roost.kind = RoostKind::Splash;
    }
}

// The tile type being described, with what the file has given so far.
struct PendingTile {
    TileInfo tile;
    // Set by a "name" line. Without one, commit_pending takes the name from texture_value.
    bool named = false;
    std::string texture_value;
    // These count the entries filled so far in the fixed arrays. apply_tileinfo_line refuses lines
    // beyond each array's size, and commit_pending sorts only this many.
    int friction_points = 0;
    int roll_resist_points = 0;
    int roost_sets = 0;
    int erode_limits = 0;
};

void start_pending(PendingTile& pending, const TrackServices& services) {
    pending = PendingTile{};
    // Every roost set starts with the default roost texture, so a set the file never describes
    // still has one.
    TextureId roost_texture = load_track_texture(services, kDefaultRoostTexture);
    for (RoostParams& roost : pending.tile.roost) roost.texture = roost_texture;
}

void commit_pending(PendingTile& pending, std::vector<TileInfo>& tiles) {
    TileInfo& tile = pending.tile;
    // Without a "name" line, the tile takes its texture text as its name, cut to kTileNameChars,
    // even when that texture was refused.
    if (!pending.named) tile.name = pending.texture_value.substr(0, kTileNameChars);
    // Only the filled points are sorted, ascending by key. The sort is stable, so equal keys keep
    // their file order.
    std::stable_sort(tile.friction, tile.friction + pending.friction_points,
                     [](const FrictionPoint& a, const FrictionPoint& b) { return a.key < b.key; });
    std::stable_sort(tile.roll_resist, tile.roll_resist + pending.roll_resist_points,
                     [](const RollResistPoint& a, const RollResistPoint& b) { return a.key < b.key; });
    // With no erode_limit lines, the tile keeps the limit count it was created with.
    if (pending.erode_limits > 0) tile.erosion.limit_count = pending.erode_limits;
    tiles.push_back(tile);
}

struct ErodeKey {
    const char* key;
    float ErosionParams::*field;
};
constexpr ErodeKey kErodeKeys[] = {
    {"erode_depth", &ErosionParams::depth},
    {"erode_lower", &ErosionParams::lower},
    {"erode_upper", &ErosionParams::upper},
    {"erode_displacement", &ErosionParams::displacement},
    {"erode_radius", &ErosionParams::radius},
    {"erode_inner_depth", &ErosionParams::inner_depth},
    {"erode_inner_radius", &ErosionParams::inner_radius},
    {"erode_min_slope", &ErosionParams::min_slope},
    {"erode_max_slope", &ErosionParams::max_slope},
    {"erode_off_speed", &ErosionParams::off_speed},
    {"erode_on_speed", &ErosionParams::on_speed},
    {"erode_slip_lower", &ErosionParams::slip_lower},
    {"erode_slip_upper", &ErosionParams::slip_upper},
    {"erode_slip_base_scale", &ErosionParams::slip_base_scale},
    {"erode_slip_scale", &ErosionParams::slip_scale},
    {"erode_downhill_scale", &ErosionParams::downhill_scale},
    {"erode_project_to_ground", &ErosionParams::project_to_ground},
    {"erode_lateral_scale", &ErosionParams::lateral_scale},
    {"erode_front_scale", &ErosionParams::front_scale},
};

void apply_tileinfo_line(PendingTile& pending, std::vector<TileInfo>& tiles,
                         const std::string& key, const std::string& value,
                         const TrackServices& services) {
    TileInfo& tile = pending.tile;
    const char* text = value.c_str();
    if (key == "addtile") {
        // "addtile" closes the tile described so far, so each tile's lines come before its
        // addtile. Lines after the last addtile never become a tile.
        commit_pending(pending, tiles);
        start_pending(pending, services);
    } else if (key == "name") {
        tile.name = value.substr(0, kTileNameChars);
        pending.named = true;
    } else if (key == "texture") {
        pending.texture_value = value;
        if (data_name_accepted(value, "Texture")) tile.texture = load_track_texture(services, value);
        // The base name is set even if the texture was refused, so the tile still takes part in
        // transition codes.
        tile.base_name = texture_base_name(value);
    } else if (key == "friction") {
        float v[2];
        if (!read_decimals(text, v, 2)) {
            warn("tileinfo warning: bad friction parameters\n");
        } else if (v[0] > kMaxFrictionCoefficient) {
            warn("tileinfo warning: friction %.40s is beyond 10, line refused\n", value.c_str());
        } else if (pending.friction_points >= kFrictionPoints) {
            warn("tileinfo warning: too many friction points\n");
        } else {
            FrictionPoint& point = tile.friction[pending.friction_points++];
            point.coefficient = v[0] <= 0 ? 0 : v[0];
            point.key = v[1] > kMaxFrictionKey ? kMaxFrictionKey : v[1];
        }
    } else if (key == "slip_function") {
        int32_t function;
        bool number = read_integer(text, function);
        if (!number || function < 0 || function > 2) warn("tileinfo warning: bad slip_function\n");
        // Stored all the same: the contact model treats anything but 1 and 2 like 0.
        if (number) tile.slip_function = function;
    } else if (key == "roll_resist") {
        float v[3];
        if (!read_decimals(text, v, 3)) {
            warn("tileinfo warning: bad roll_resist parameters\n");
        } else if (v[0] > kMaxRollResist || v[1] > kMaxRollResist) {
            warn("tileinfo warning: roll_resist %.40s is beyond 1000, line refused\n",
                 value.c_str());
        } else if (pending.roll_resist_points >= kRollResistPoints) {
            warn("tileinfo warning: too many roll_resist points\n");
        } else {
            RollResistPoint& point = tile.roll_resist[pending.roll_resist_points++];
            point.a = v[0] <= 0 ? 0 : v[0];
            point.b = v[1] <= 0 ? 0 : v[1];
            // Keys at or below kMinRollResistKey are raised to it, and a negative a or b becomes
            // 0.
            point.key = v[2] <= kMinRollResistKey ? kMinRollResistKey : v[2];
        }
    } else if (key == "roost") {
        if (pending.roost_sets >= kRoostSets)
            warn("tileinfo warning: too many roost types\n");
        else
            read_roost(tile.roost[pending.roost_sets++], value, services);
    } else if (key == "erode_limit") {
        float v[3];
        ErosionParams& e = tile.erosion;
        int& count = pending.erode_limits;
        if (!read_decimals(text, v, 3)) {
            warn("tileinfo warning: bad erode_limit\n");
        } else if (count >= kErodeLimits) {
            warn("tileinfo warning: too many erode limits\n");
        } else if (count > 0 && v[0] <= e.limit_depth[count - 1]) {
            warn("tileinfo warning: erode_limit depth <= prev depth\n");
        } else {
            e.limit_depth[count] = v[0];
            e.limit_outer_scale[count] = v[1];
            e.limit_inner_scale[count] = v[2];
            ++count;
        }
    } else {
        // Every other key is looked up in kErodeKeys. The first match handles the line, and only a
        // key found nowhere warns as unknown.
        for (const ErodeKey& k : kErodeKeys) {
            if (key != k.key) continue;
            float v;
            if (read_decimal(text, v))
                tile.erosion.*k.field = v;
            else
                warn("tileinfo warning: bad %s\n", k.key);
            return;
        }
        warn("tileinfo warning: Unknown identifier '%.950s'\n", key.c_str());
    }
}

}  // namespace

bool read_tileinfo(Stream* stream, std::vector<TileInfo>& tiles, const TrackServices& services,
                   LoadingProgress& progress) {
    tiles.clear();
    PendingTile pending;
    start_pending(pending, services);
    std::string line;
    LineRead got;
    // Reading ends at the stream's end or as soon as kMaxTileTypes tiles have been committed.
    while (int(tiles.size()) < kMaxTileTypes && (got = read_text_line(stream, line)) != LineRead::End) {
        step_tick(progress, services, "Loading tileinfo");
        if (got == LineRead::TooLong) {
            warn("tileinfo warning: line too long, skipped\n");
            continue;
        }
        if (got == LineRead::HasZeroByte) {
            warn("tileinfo warning: line with a zero byte, skipped\n");
            continue;
        }
        // The key is the first run of non-white characters, and the value runs from the first
        // blank-free character after it up to any CR or LF. For example, "  friction 0.8 1.0\r"
        // gives key "friction" and value "0.8 1.0".
        size_t start = line.find_first_not_of(" \t\r\n");
        if (start == std::string::npos) continue;
        size_t key_end = line.find_first_of(" \t\r\n", start);
        std::string key = line.substr(start, key_end - start);
        std::string value;
        if (key_end != std::string::npos) {
            size_t value_start = line.find_first_not_of(" \t", key_end);
            if (value_start != std::string::npos)
                value = line.substr(value_start, line.find_first_of("\r\n", value_start) - value_start);
        }
        apply_tileinfo_line(pending, tiles, key, value, services);
    }
    compute_transition_codes(tiles);
    // True only when at least one tile was committed, that is, when at least one "addtile" line
    // was read.
    return !tiles.empty();
}

bool read_texturelist(Stream* stream, std::vector<TileInfo>& tiles, const TrackServices& services) {
    tiles.clear();
    std::string line;
    LineRead got;
    while (int(tiles.size()) < kMaxTileTypes && (got = read_text_line(stream, line)) != LineRead::End) {
        if (got == LineRead::TooLong) {
            warn("texturelist warning: line too long, skipped\n");
            continue;
        }
        if (got == LineRead::HasZeroByte) {
            warn("texturelist warning: line with a zero byte, skipped\n");
            continue;
        }
        // Strips a trailing carriage return, so CRLF files give the same texture names.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t start = line.find_first_not_of(" \t\r\n\f\v");
        if (start == std::string::npos) continue;
        std::string entry = line.substr(start);

        // Friction and the two rolling-resistance values, then the texture name; without all
        // three numbers the whole line is the texture name.
        float numbers[3] = {1.0f, 5.0f, 15.0f};
        std::string texture = entry;
        const char* p = entry.c_str();
        // "0.8 4 12 grass.png" gives friction 0.8, roll resistance 4 and 12, and texture
        // "grass.png". "1 2 grass.png" has only two numbers, so the whole line becomes the texture
        // name.
        if (read_decimals(p, numbers, 3)) {
            while (is_blank(*p)) ++p;
            texture = p;
            // Out-of-range numbers fall back to all three defaults, but the texture text after
            // them is kept.
            if (numbers[0] > kMaxFrictionCoefficient || numbers[1] > kMaxRollResist ||
                numbers[2] > kMaxRollResist) {
                warn("texturelist warning: coefficients beyond range for '%.900s', defaults "
                     "used\n", texture.c_str());
                numbers[0] = 1.0f, numbers[1] = 5.0f, numbers[2] = 15.0f;
            }
        } else {
            numbers[0] = 1.0f, numbers[1] = 5.0f, numbers[2] = 15.0f;
        }

        TileInfo tile;
        tile.name = texture.substr(0, kTileNameChars);
        // The texture gets an "@" prefix for the check, the load and the base name, while
        // tile.name keeps the text without it.
        if (data_name_accepted("@" + texture, "Texture"))
            tile.texture = load_track_texture(services, "@" + texture);
        tile.base_name = texture_base_name("@" + texture);
        // Only the first friction point is used, at key 1.0, and the others get
        // kUnusedFrictionKey. Rolling resistance likewise uses one point at key 1.0, with the rest
        // at key 0.
        for (int k = 0; k < kFrictionPoints; ++k)
            tile.friction[k] = {numbers[0], k == 0 ? 1.0f : kUnusedFrictionKey};
        for (int k = 0; k < kRollResistPoints; ++k)
            tile.roll_resist[k] = {numbers[1], numbers[2], k == 0 ? 1.0f : 0.0f};
        // Only the first roost set is given a kind and the default roost texture here. The others
        // stay as a new TileInfo has them.
        tile.roost[0].kind = RoostKind::Roost;
        tile.roost[0].texture = load_track_texture(services, kDefaultRoostTexture);
        tiles.push_back(tile);
    }
    compute_transition_codes(tiles);
    return !tiles.empty();
}

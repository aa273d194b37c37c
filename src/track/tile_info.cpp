#include "track/tile_info.h"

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
    int32_t plain = self * 65536 + self * 256;
    const std::string& base = tiles[size_t(self)].base_name;
    size_t dash = base.find('-');
    if (dash == std::string::npos) return plain;
    int a = tile_named(tiles, base.substr(0, dash));
    if (a < 0) return plain;

    std::string rest = base.substr(dash + 1);
    if (rest.size() >= 4 && rest.compare(0, 3, "alt") == 0 && rest[3] >= '0' && rest[3] <= '9')
        return a * 65536 + a * 256;

    size_t second_dash = rest.find('-');
    int b = tile_named(tiles, rest.substr(0, second_dash));
    if (b < 0) return -256;
    int corners = 0;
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
    for (size_t t = 0; t < tiles.size(); ++t) tiles[t].transition_code = transition_code(tiles, int(t));
}

// Damaged track files: truncated, with random bytes changed, or random altogether. Loading must
// refuse or accept them without a crash or an out-of-range access (run under the sanitizers),
// and a track that loads must answer queries with finite values.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "track/track.h"
#include "track_test_support.h"

namespace {

class DamagedTrack : public TrackData {
protected:
    void load_with(const std::string& name, const std::string& bytes) {
        TrackFiles files = fixture_track();
        files[name] = bytes;
        write_track("hill", files);
        Track track;
        track.dir = "hill";
        TrackList list;
        if (!load_track(track, list, services)) return;
        ++loaded;
        HeightField& hf = track.hf;
        for (float x : {-5.0f, 0.0f, 3.3f, hf.extent, 1e9f}) {
            EXPECT_TRUE(std::isfinite(elevation_at(hf, x, 2.0f)));
            EXPECT_TRUE(std::isfinite(float(triangle_normal_at(hf, 2.0f, x).y)));
            int tile = tile_index_at(hf, x, x);
            EXPECT_LT(size_t(tile), hf.tiles.size());
        }
        Vec3 n = vertex_normal(hf, hf.n - 1, 0);
        EXPECT_TRUE(is_finite(n));
        Ride ride;
        for (const StartPosition& p : track.gates.start_positions)
            update_gate_crossings(track.gates, p.x, p.z, 1, ride.passed, ride.crossings);
    }

    void fuzz(const std::string& name, uint32_t seed) {
        const std::string original = fixture_track()[name];
        std::mt19937 random(seed);
        for (int trial = 0; trial < 120; ++trial) {
            std::string bytes = original;
            switch (trial % 3) {
            case 0:  // truncated
                bytes.resize(random() % (original.size() + 1));
                break;
            case 1:  // a few bytes changed
                for (int k = 0; k < 1 + int(random() % 4); ++k)
                    bytes[random() % bytes.size()] = char(random());
                break;
            default:  // noise, sometimes with the file's own characters
                bytes.assign(random() % 200, '\0');
                for (char& c : bytes)
                    c = random() % 2 ? char(random()) : original[random() % original.size()];
            }
            load_with(name, bytes);
            take_messages();
        }
    }

    struct Ride {
        int32_t passed = 0;
        std::vector<int32_t> crossings;
    };
    int loaded = 0;
};

TEST_F(DamagedTrack, TerrainHeader) {
    fuzz("terrain.hf", 1);
    EXPECT_GT(loaded, 0);  // some damage (in the heights) still loads
}

TEST_F(DamagedTrack, Tileinfo) { fuzz("tileinfo", 2); }

TEST_F(DamagedTrack, TimingGates) {
    fuzz("timing_gates", 3);
    EXPECT_GT(loaded, 100);  // the timing gates never stop a track from loading
}

}  // namespace

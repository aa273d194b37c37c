/*
 * Exercises the track list and track loading over data folders written by the shared fixture.
 * find_tracks scans for track folders, names each from its desc and sorts by that name, leaving
 * out folders it cannot use with a message. load_track fills a Track from the dir already selected
 * through a fixed sequence of progress steps and takes a digest over chosen files; unload_track
 * and save_track_info then act on the loaded track.
 */
#include "track/track.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "files/scramble.h"
#include "track_test_support.h"

namespace {

// Compresses with a gzip header: window bits 31 are 15 plus the zlib flag 16 for gzip; the output
// is sized from deflateBound with spare room so one Z_FINISH call completes, then trimmed to
// total_out.
std::string gzip(const std::string& plain) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, uLong(plain.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

class Tracks : public TrackData {
protected:
    // Loads the data root's "hill" as the selected track.
    bool load() {
        // load_track works on the dir already set in the track, so it is set first.
        track.dir = "hill";
        return load_track(track, list, services);
    }
    TrackList list;
    Track track;
};

TEST_F(Tracks, TheListIsSortedByDisplayNameAndLeavesBrokenTracksOut) {
    // The display name is the desc up to its first line break, so 'apple\r\nmore' lists as 'apple'
    // and '\nBlank' as an empty name; with no desc the folder name is used.
    auto with_desc = [](const char* desc) {
        TrackFiles files = fixture_track();
        if (desc)
            files["desc"] = desc;
        else
            files.erase("desc");
        return files;
    };
    // Names equal but for case keep their index order, even with a smaller name after them.
    write_track("aa", with_desc("kiwi"));
    write_track("ab", with_desc("KIWI"));
    write_track("ac", with_desc("apple\r\nmore"));
    write_track("cherry", with_desc(nullptr));
    write_track("blank", with_desc("\nBlank"));
    TrackFiles packed = fixture_track();
    std::string terrain = packed["terrain.hf"];
    packed.erase("terrain.hf");
    // The terrain is still found when stored gzip-compressed and scrambled, inside a nested
    // folder.
    packed["terrain.hf.gz.scram"] = scramble_data(gzip(terrain), 7);
    write_track("deep/packed", packed);
    TrackFiles broken = fixture_track();
    broken["terrain.hf"] = "99 1 0 1\n";
    write_track("broken", broken);
    TrackFiles no_map = fixture_track();
    no_map.erase("tilemap");
    write_track("nomap", no_map);
    // A folder holding only a readme is not a track and is skipped without a message.
    put_data_file("notatrack/readme.txt", "terrain.hf");
    write_track("bar|red", fixture_track());  // "|" separates the fields of demo headers

    ASSERT_TRUE(find_tracks(list, services));
    // Sorting ignores case, so the empty name comes first and 'kiwi' precedes 'KIWI' by folder
    // order.
    EXPECT_EQ(list.names, (std::vector<std::string>{"", "apple", "cherry", "Fixture Hill", "kiwi",
                                                     "KIWI"}));
    EXPECT_EQ(list.dirs, (std::vector<std::string>{"blank", "ac", "cherry", "deep/packed", "aa",
                                                    "ab"}));
    EXPECT_EQ(take_messages(),
              (std::vector<std::string>{
                  "Track 'bar|red' left out: its folder name has a \"|\" or a line break",
                  "Track 'broken' left out: terrain.hf has a bad header",
                  "Track 'nomap' left out: it has no tilemap"}));
    // Lookup by folder returns its display name; an unknown folder returns the folder itself.
    EXPECT_EQ(track_display_name(list, "ab"), "KIWI");
    EXPECT_EQ(track_display_name(list, "elsewhere"), "elsewhere");
}

TEST_F(Tracks, NoTrackAtAll) {
    put_data_file("readme.txt", "nothing here");
    EXPECT_FALSE(find_tracks(list, services));
    EXPECT_TRUE(list.dirs.empty());
}

TEST_F(Tracks, LoadingRunsInOrderAndFillsTheTrack) {
    TrackFiles files = fixture_track();
    files["flaggers"] = "[1 0 1] [3 0 1] 6 0.5 2\n@f1.png @f2.png @f3.png @f4.png @f5.png\n"
                        "[8 0 1] 4 1 @l1.png @l2.png @l3.png @l4.png\n";
    files["billboards"] = "[5 0 5] 20 0.5 @tree.png\n";
    write_track("hill", files);
    ASSERT_TRUE(find_tracks(list, services));
    // Cleared before the load so only this load's progress texts are examined.
    steps_shown.clear();
    ASSERT_TRUE(load());
    std::vector<std::string> steps;  // the texts shown, without the progress dots and repeats
    // Texts with '...done' keep their dots; others lose trailing dots, and equal texts in a row
    // collapse into one.
    for (std::string text : steps_shown) {
        if (text.find("...done") == std::string::npos)
            while (!text.empty() && text.back() == '.') text.pop_back();
        if (steps.empty() || steps.back() != text) steps.push_back(text);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "Scanning", "Scanning...done", "Loading terrain", "Loading heights",
                         "Loading shading", "Loading shadows", "Loading tileinfo",
                         "Loading tilemap", "Loading flaggers", "Loading flaggers...done",
                         "Loading billboards", "Loading billboards...done",
                         "Loading statues", "Loading statues...done",
                         "Loading map", "Loading map...done"}));
    EXPECT_TRUE(track.loaded);
    EXPECT_EQ(track.display_name, "Fixture Hill");
    EXPECT_TRUE(track.gates.timing_active);
    EXPECT_EQ(track.gates.start_positions.size(), 2u);
    // The two start positions add two gate statues ahead of the file's own, hence
    // first_track_statue 2.
    EXPECT_EQ(track.statues.statues.size(), 4u);
    EXPECT_EQ(track.statues.first_track_statue, 2);
    // The roost quads, the start flagger and the lap board, then the file's tree.
    ASSERT_EQ(track.billboards.billboards.size(), size_t(kRoostBillboards + 3));
    // The track's billboards begin after the two flagger billboards, so the tree is the first one
    // saved.
    EXPECT_EQ(track.billboards.first_track_billboard, kRoostBillboards + 2);
    EXPECT_EQ(track.flaggers.start.billboard, kRoostBillboards);
    EXPECT_EQ(track.flaggers.lap_board.billboard, kRoostBillboards + 1);
    EXPECT_EQ(track.billboards.billboards.back().texture_name, "@tree.png");
    EXPECT_EQ(textures_loaded.back(), "@hill/map.png");
    std::vector<int> scratch;
    EXPECT_FALSE(statues_near(track.statues, 8, 8, 6, track.hf.extent, scratch).empty());
    EXPECT_TRUE(take_messages().empty());

    // Unloading empties the data but keeps the selected dir.
    unload_track(track);
    EXPECT_FALSE(track.loaded);
    EXPECT_TRUE(track.hf.heights.empty());
    EXPECT_TRUE(track.statues.statues.empty());
    EXPECT_TRUE(track.billboards.billboards.empty());
    EXPECT_EQ(track.flaggers.start.billboard, -1);
    EXPECT_EQ(track.dir, "hill");  // still selected

    // Without any optional file the track loads silently.
    TrackFiles bare = fixture_track();
    for (const char* optional : {"desc", "shadows.pgm", "timing_gates", "statues"}) bare.erase(optional);
    write_track("hill", bare);
    ASSERT_TRUE(load());
    EXPECT_TRUE(take_messages().empty());
    EXPECT_EQ(track.billboards.billboards.size(), size_t(kRoostBillboards));
    EXPECT_TRUE(track.flaggers.gate_flaggers.empty());
    EXPECT_EQ(track.display_name, "Fixture Hill");  // the list's name, read before the change
    EXPECT_FALSE(track.gates.timing_active);
}

TEST_F(Tracks, AFailedLoadLeavesNoTrackSelected) {
    TrackFiles files = fixture_track();
    files.erase("tilemap");
    write_track("hill", files);
    // Without a tilemap the load fails, and the selection is cleared as well.
    EXPECT_FALSE(load());
    EXPECT_FALSE(track.loaded);
    EXPECT_TRUE(track.dir.empty());
    EXPECT_TRUE(track.display_name.empty());
}

TEST_F(Tracks, TheDigestCoversExactlyTheHashedFiles) {
    TrackFiles files = fixture_track();
    files["terrain.png"] = "not used, but hashed";
    files["texturelist"] = "dirt.png\n";
    write_track("hill", files);
    ASSERT_TRUE(load());
    // In order: the ground's files, timing_gates, statues, then each statue model once in the
    // order the statues first use it ("@startgate.jm" does not exist and is skipped).
    std::string hashed = files["terrain.hf"] + files["terrain.png"] + files["texturelist"] +
                         files["tilemap"] + files["tileinfo"] + files["timing_gates"] +
                         files["statues"] + "a gate model" + "a model";
    // The digest is RIPEMD-160 over those bytes concatenated in that order.
    EXPECT_EQ(track.hash, ripemd160(hashed.data(), hashed.size()));
    const Digest160 plain = track.hash;

    for (const char* name : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo",
                             "timing_gates", "statues"}) {
        TrackFiles changed = files;
        // Appending a space to any hashed file changes the digest; appending one to any other file
        // leaves it as it was.
        changed[name] += " ";
        write_track("hill", changed);
        ASSERT_TRUE(load()) << name;
        EXPECT_NE(track.hash, plain) << name;
    }
    for (const char* name : {"desc", "shadows.pgm", "shadingx2.ppm", "map.png", "lighting",
                             "cameras", "billboards", "flaggers", "decals"}) {
        TrackFiles changed = files;
        changed[name] += " ";
        write_track("hill", changed);
        ASSERT_TRUE(load()) << name;
        EXPECT_EQ(track.hash, plain) << name;
    }
    write_track("hill", files);
    // A statue model's contents are hashed too, so editing bale.jm changes the digest; it is
    // restored for the checks that follow.
    put_data_file("bale.jm", "a model, changed");
    ASSERT_TRUE(load());
    EXPECT_NE(track.hash, plain);
    put_data_file("bale.jm", "a model");

    // Stored compressed, the track has the digest of its plain form.
    TrackFiles packed;
    // Every file is stored as .gz; the digest is taken over the decompressed bytes, so it equals
    // the plain one.
    for (const auto& [name, bytes] : files) packed[name + ".gz"] = gzip(bytes);
    write_track("hill", packed);
    ASSERT_TRUE(load());
    EXPECT_EQ(track.hash, plain);
}

TEST_F(Tracks, TrackInfoDescribesTheLoadedTrack) {
    EXPECT_FALSE(save_track_info(track));  // nothing selected: nothing written
    write_track("hill", fixture_track());
    ASSERT_TRUE(find_tracks(list, services));
    ASSERT_TRUE(load());
    take_messages();
    ASSERT_TRUE(save_track_info(track));
    // The info file is named after the dir and lists the display name, both lap lengths, the
    // checkpoint count and the digest in hex.
    EXPECT_EQ(home_file("hill.trackinfo"),
              "dir=hill\nlongname=Fixture Hill\nfirstlap=4\nnormallap=4\ngatecount=4\nhash=" +
                  digest_hex(track.hash) + "\n");
    EXPECT_EQ(take_messages(), (std::vector<std::string>{"Track info saved to hill.trackinfo"}));
}

}  // namespace

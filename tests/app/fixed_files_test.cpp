/*
 * Checks that the fixed-files digest is the RIPEMD-160 hex of the fixed shape files' bytes joined
 * in a set order, and that the digest of these test bytes is not an accepted one.
 */
#include "app/fixed_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/ripemd160.h"
#include "files/file_index.h"
#include "support/temp_dir.h"

namespace {

TEST(FixedFiles, DigestCoversTheShapesThatOpenInOrder) {
    TempDir dir;
    setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
    setenv("QX_HOME", (dir / "data").c_str(), 1);
    free_file_index();
    make_parent_directories(dir / "data/");
    write_text_file(dir / "data/rear_wheel.shp", "rear");
    write_text_file(dir / "data/generic_frame.shp", "frame");

    // The frame's bytes come before the rear wheel's in the digest, though the frame file is
    // written second: "frame" + "rear".
    std::string both = "framerear";
    EXPECT_EQ(fixed_files_digest(), digest_hex(ripemd160(both.data(), both.size())));
    EXPECT_FALSE(fixed_files_accepted(fixed_files_digest()));

    free_file_index();
    unsetenv("XDG_DATA_HOME");
    unsetenv("QX_HOME");
}

}  // namespace

/*
 * Checks which paths find_demos treats as demos and the name it shows for each.
 */
#include "config/game_content.h"

#include <gtest/gtest.h>

namespace {

TEST(GameContent, DemosAreTheIndexedQxdemosUnderDemos) {
    // Kept: .qxdemo files in any case, directly or deeper under a demos folder of any case.
    // Refused: other extensions, a demos folder not at the start, and no folder at all. The null
    // ends the list.
    const char* names[] = {"demos/Fast Lap.qxdemo", "demos/old/hill.QXDEMO", "DEMOS/Up.qxdemo",
                           "demos/notes.txt",       "tracks/demos/x.qxdemo", "demos.qxdemo",
                           "demos/.qxdemo",         nullptr};
    std::vector<DemoEntry> demos = find_demos(names);
    ASSERT_EQ(demos.size(), 4u);
    EXPECT_EQ(demos[0].name, "demos/Fast Lap.qxdemo");
    EXPECT_EQ(demos[0].shown_name, "Fast Lap");
    EXPECT_EQ(demos[1].shown_name, "hill");
    EXPECT_EQ(demos[2].shown_name, "Up");
    // The shown name drops the folders and the extension, so 'demos/.qxdemo' shows as empty.
    EXPECT_EQ(demos[3].shown_name, "");
}

}  // namespace

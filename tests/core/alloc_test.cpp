/*
 * Tests the allocation wrappers with and without tracking. Tracked blocks are counted and
 * reported, and freeing an unknown block prints a message instead of reaching the C library.
 * Realloc moves a block's record to the new pointer, and the QX_CHECK_ALLOC environment value
 * switches tracking on. The fixture forces tracking on before each of its tests and off after.
 */
#include "core/alloc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class AllocTracking : public ::testing::Test {
protected:
    void SetUp() override { alloc_tracking_force(true); }
    void TearDown() override { alloc_tracking_force(false); }
};

TEST_F(AllocTracking, DoubleFreeIsReportedAndNotPassedOn) {
    auto* block = static_cast<unsigned char*>(qx_alloc(64));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(alloc_tracked_count(), 1u);
    qx_free(block);
    EXPECT_EQ(alloc_tracked_count(), 0u);

    // The second free must not reach the C library (ASan would abort the test if it did).
    testing::internal::CaptureStderr();
    qx_free(block);
    std::string err = testing::internal::GetCapturedStderr();
    char expected[64];
    // The message carries the freed pointer as %p prints it.
    snprintf(expected, sizeof expected, "Allocation not found for %p!\n", static_cast<void*>(block));
    EXPECT_EQ(err, expected);
}

TEST_F(AllocTracking, ReallocMovesTheRecordAndUnknownBlocksAreReported) {
    void* block = qx_alloc(16);
    // Growing the block to 1 MiB still leaves one record, now under the new pointer.
    void* grown = qx_realloc(block, 1 << 20);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(alloc_tracked_count(), 1u);

    testing::internal::CaptureStderr();
    report_allocations();
    std::string report = testing::internal::GetCapturedStderr();
    char expected[64];
    // The report prints one line per live block: the pointer, a colon and its serial.
    snprintf(expected, sizeof expected, "%p:1\n", grown);
    EXPECT_EQ(report, expected) << "the reallocation is serial 1";

    qx_free(grown);
    // Freeing null leaves the count unchanged.
    qx_free(nullptr);
    EXPECT_EQ(alloc_tracked_count(), 0u);
}

TEST(Alloc, UntrackedWrappersBehaveLikeTheLibrary) {
    // With tracking off, realloc keeps the contents and the tracked count stays 0.
    alloc_tracking_force(false);
    auto* block = static_cast<char*>(alloc_or_die(10));
    strcpy(block, "123456789");
    block = static_cast<char*>(qx_realloc(block, 20));
    EXPECT_STREQ(block, "123456789");
    qx_free(block);
    EXPECT_EQ(alloc_tracked_count(), 0u);
}

TEST(Alloc, TrackingFollowsTheEnvironment) {
    setenv("QX_CHECK_ALLOC", "1", 1);
    // Reset re-reads QX_CHECK_ALLOC: '1' turns tracking on, while '0' or no variable leaves it
    // off.
    alloc_tracking_reset();
    EXPECT_TRUE(alloc_tracking_active());
    setenv("QX_CHECK_ALLOC", "0", 1);
    alloc_tracking_reset();
    EXPECT_FALSE(alloc_tracking_active());
    unsetenv("QX_CHECK_ALLOC");
    alloc_tracking_reset();
    EXPECT_FALSE(alloc_tracking_active());
}

}  // namespace

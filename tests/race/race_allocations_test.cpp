// A running race allocates nothing: every buffer a tic needs (contact joints, the solver's
// working memory, the riders' scratch lists) is reserved when the race is reset or in its first
// tics, so a tic never waits on the heap. The C allocator is replaced in this program to count
// every allocation, the C++ ones and the physics library's included.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <cstdint>

#include "race/race_script.h"
#include "race/race_state.h"
#include "support/rabbithill_race.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

bool counting = false;
int64_t allocations = 0;
size_t first_size = 0;  // of the first allocation counted, to tell where it came from

// Where a debugger stops to show what allocated.
__attribute__((noinline)) void allocation_seen() { asm volatile(""); }
void count(size_t size) {
    if (!counting) return;
    allocation_seen();
    if (allocations++ == 0) first_size = size;
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
    count(size);
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    count(n * size);
    return __libc_calloc(n, size);
}
void* realloc(void* block, size_t size) {
    count(size);
    return __libc_realloc(block, size);
}
void* memalign(size_t alignment, size_t size) {
    count(size);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* block = memalign(alignment, size);
    if (!block) return 12;  // ENOMEM
    *out = block;
    return 0;
}
void free(void* block) { __libc_free(block); }
}

namespace {

// Ten computer riders learning their lines from the start: the tics before the gate drops and
// the first seconds of riding settle the buffers, then a thousand tics of racing (the start,
// the first corners and the first gate crossings with line learning) allocate nothing.
TEST(RaceAllocations, ThousandTicsOfTenRobotsAllocateNothing) {
    RabbithillRace rabbithill{"tarvex-allocation-test"};
    ASSERT_TRUE(rabbithill.found_tracks);
    ASSERT_TRUE(rabbithill.reset_robots(10, 3, true));
    RaceState& race = *rabbithill.race;
    // The track's script runs in its own heap, capped, which allocates as the script asks; what
    // this test holds to nothing is the race's own work.
    destroy_track_script(race);
    while (race.tic < race.start_tic + 256) race_tic(race);

    allocations = 0;
    counting = true;
    for (int tic = 0; tic < 1000; ++tic) race_tic(race);
    counting = false;
    EXPECT_EQ(allocations, 0) << "the first of " << first_size << " bytes";
    EXPECT_GT(race.tic, race.start_tic + 1000) << "the race ran";
}

}  // namespace

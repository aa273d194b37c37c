/*
 * Wraps malloc, realloc and free so that, when QX_CHECK_ALLOC holds a number above 0, every live
 * block sits in one list with its size and a serial that counts allocations. The environment
 * variable is read once, on the first call that needs it, and the answer is cached in g_tracker;
 * the test hooks at the end clear or force that answer. Tracked blocks are zeroed before they are
 * freed. Every out-of-memory path, including the C++ new handler, ends in fatal_out_of_memory,
 * which runs the registered closers before showing the message and exiting.
 */
#include "core/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/log.h"
#include "platform/message_box.h"

namespace {

// 1,048,576 entries; once the list is that long, tracking is switched off for the rest of the run
// so the list cannot grow without bound.
constexpr size_t kMaxTrackedBlocks = 0x100000;

// The serial is the block's place in allocation order; report_allocations prints it so a leaked
// block can be found again on the next run.
struct TrackedBlock {
    void* address;
    int serial;
    size_t size;
};

struct AllocTracker {
    bool decided = false;  // QX_CHECK_ALLOC has been read
    bool active = false;
    int serial = 0;
    std::vector<TrackedBlock> blocks;  // live blocks in allocation order
};

AllocTracker g_tracker;
FatalCloser g_close_audio = nullptr;
FatalCloser g_close_window = nullptr;

// atoi turns a non-numeric value into 0, so "yes" leaves tracking off and "1" turns it on.
bool tracking() {
    if (!g_tracker.decided) {
        g_tracker.decided = true;
        const char* env = getenv("QX_CHECK_ALLOC");
        g_tracker.active = env && atoi(env) > 0;
    }
    return g_tracker.active;
}

// When the cap is reached, all entries are dropped and their storage is released. Because active
// is then false, later frees skip the lookup and call free directly.
void record(void* block, size_t size) {
    if (g_tracker.blocks.size() >= kMaxTrackedBlocks) {
        fprintf(stderr, "Too many allocations to check!\n");
        g_tracker.active = false;
        g_tracker.blocks.clear();
        g_tracker.blocks.shrink_to_fit();
        return;
    }
    g_tracker.blocks.push_back(TrackedBlock{block, g_tracker.serial++, size});
}

// Index of the block among the live ones, searching from the newest, or -1.
long find_block(void* block) {
    // Searching from the newest block first makes freeing a recent allocation quick; the cost is
    // linear in the number of live blocks.
    for (long i = long(g_tracker.blocks.size()) - 1; i >= 0; --i)
        if (g_tracker.blocks[size_t(i)].address == block) return i;
    return -1;
}

// fatal_out_of_memory never returns, so operator new does not loop retrying the allocation.
void on_new_failure() { fatal_out_of_memory(); }

}  // namespace

void* qx_alloc(size_t size) {
    void* block = malloc(size);
    if (block && tracking()) record(block, size);
    return block;
}

void* qx_realloc(void* block, size_t size) {
    // The old entry goes before realloc runs, because realloc may move or release the block. A
    // null block behaves as a plain allocation and has no entry to remove.
    if (tracking() && block) {
        long at = find_block(block);
        if (at < 0)
            fprintf(stderr, "Allocation not found for %p!\n", block);
        else
            g_tracker.blocks.erase(g_tracker.blocks.begin() + at);
    }
    void* moved = realloc(block, size);
    // The moved block is recorded under its new size with a new serial.
    if (moved && tracking()) record(moved, size);
    return moved;
}

void qx_free(void* block) {
    if (!block) return;
    if (tracking()) {
        long at = find_block(block);
        // An address that was never recorded is reported and not passed to free, so a double free
        // shows as a message.
        if (at < 0) {
            fprintf(stderr, "Allocation not found for %p!\n", block);
            return;
        }
        // Zeroing the recorded size before release makes a later read through a stale pointer see
        // zeros.
        memset(block, 0, g_tracker.blocks[size_t(at)].size);
        g_tracker.blocks.erase(g_tracker.blocks.begin() + at);
    }
    free(block);
}

void* alloc_or_die(size_t size) {
    void* block = qx_alloc(size);
    if (!block) fatal_out_of_memory();
    return block;
}

void set_fatal_closers(FatalCloser close_audio, FatalCloser close_window) {
    g_close_audio = close_audio;
    g_close_window = close_window;
}

// Audio and then the window are closed before the message box appears.
void fatal_out_of_memory() {
    if (g_close_audio) g_close_audio();
    if (g_close_window) g_close_window();
    message_box("Error", "Out of virtual memory");
    exit(1);
}

void install_out_of_memory_handler() { std::set_new_handler(on_new_failure); }

void report_allocations() {
    // Reads active directly rather than calling tracking(), so a report never triggers the first
    // read of the environment.
    if (!g_tracker.active) return;
    for (const TrackedBlock& b : g_tracker.blocks) fprintf(stderr, "%p:%d\n", b.address, b.serial);
}

void alloc_tracking_reset() {
    // Clearing decided makes the next tracking() read QX_CHECK_ALLOC again.
    g_tracker = AllocTracker{};
}

void alloc_tracking_force(bool on) {
    g_tracker = AllocTracker{};
    // Marking the choice as made means QX_CHECK_ALLOC is ignored until the next reset.
    g_tracker.decided = true;
    g_tracker.active = on;
}

bool alloc_tracking_active() { return tracking(); }
size_t alloc_tracked_count() { return g_tracker.blocks.size(); }

#pragma once
// Checked heap allocation. Running out of memory is fatal everywhere; with QX_CHECK_ALLOC set to
// a number above 0 every live block is tracked so leaks and double frees can be hunted down.
#include <cstddef>
#include <cstdint>

void* qx_alloc(size_t size);
void* qx_realloc(void* block, size_t size);
void qx_free(void* block);

// qx_alloc, and fatal_out_of_memory on failure.
void* alloc_or_die(size_t size);

// Shows "Out of virtual memory" and ends the process with status 1. Subsystems that hold a device
// (audio output, the window) register a closer so it is released first.
[[noreturn]] void fatal_out_of_memory();
using FatalCloser = void (*)();
void set_fatal_closers(FatalCloser close_audio, FatalCloser close_window);

// Routes the C++ allocator's failures (std::vector, std::string, new) to fatal_out_of_memory.
void install_out_of_memory_handler();

// At exit, with tracking active, prints "%p:%d\n" (address, serial) for every live block.
void report_allocations();

// Tracking state, for tests: re-reads QX_CHECK_ALLOC (or forces tracking on or off) and forgets
// every recorded block.
void alloc_tracking_reset();
void alloc_tracking_force(bool on);
bool alloc_tracking_active();
size_t alloc_tracked_count();

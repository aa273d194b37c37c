#pragma once
// Sizing the process's working set from the physical memory, done at every race reset.
#include <cstdint>

struct WorkingSetRange {
    bool apply;  // false below 64 MiB of physical memory
    uint32_t minimum;
    uint32_t maximum;
};

WorkingSetRange working_set_range(uint64_t physical_bytes);
void set_working_set();

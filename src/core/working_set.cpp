/*
 * Derives a working-set range from physical memory and logs it. On Linux nothing is applied, so
 * set_working_set logs the range and then reports that the update failed.
 */
#include "core/working_set.h"

#include <unistd.h>

#include "platform/log.h"

namespace {
constexpr uint64_t MiB = 1024 * 1024;
}

WorkingSetRange working_set_range(uint64_t physical) {
    // 512 MiB gives a maximum and minimum of 480 MiB. 4 GiB is capped to 2048 MiB, which gives a
    // maximum of 2016 MiB and a minimum of 1024 MiB; both fit in uint32_t.
    if (physical < 64 * MiB) return WorkingSetRange{false, 0, 0};
    if (physical > 2048 * MiB) physical = 2048 * MiB;
    uint64_t maximum = physical - 32 * MiB;
    uint64_t minimum = maximum < 1024 * MiB ? maximum : 1024 * MiB;
    return WorkingSetRange{true, uint32_t(minimum), uint32_t(maximum)};
}

void set_working_set() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    // sysconf returns −1 on failure; physical then becomes 0 and falls under the 64 MiB check.
    uint64_t physical = pages > 0 && page_size > 0 ? uint64_t(pages) * uint64_t(page_size) : 0;
    WorkingSetRange range = working_set_range(physical);
    if (!range.apply) {
        log_printf("Working set left alone - less than 64 MB physical memory\n");
        return;
    }
    log_printf("Setting working set range to %u - %u\n", range.minimum, range.maximum);
    // Linux keeps no per-process working-set bounds to ask for; the kernel's reclaim decides.
    log_printf("Working set update failed\n");
}

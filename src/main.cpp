// Tarvex entry point. The program so far has its platform layer and core services only; it says
// so and exits, so that `make play` shows honestly what runs.
#include <cstdio>

#include "core/alloc.h"
#include "core/version.h"

int main() {
    install_out_of_memory_handler();
    printf("Tarvex version %s\n", kTarvexVersion);
    printf("This build has its foundation only (log, options, clock, messages, digests); it cannot\n"
           "open a window or load a track yet.\n");
    return 0;
}

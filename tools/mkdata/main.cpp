// tarvex-mkdata OUTDIR: writes the default data set into OUTDIR, the folder the game finds its
// data in. The build runs it into the game's own folder.
#include <cstdio>
#include <cstring>
#include <string>

#include "data_set.h"

namespace {

const char kUsage[] =
    "usage: tarvex-mkdata OUTDIR\n"
    "Writes the default game data (the standard shapes in zzzz.saf, the ground textures, the font\n"
    "and HUD pictures, the bike, rider and trackside models with their textures, the engine\n"
    "sounds, and the tracks rabbithill and sandridge) into OUTDIR. Every run writes the same\n"
    "bytes.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        fputs(kUsage, stderr);
        return 1;
    }
    std::string problem;
    auto progress = [](const char* group) {
        printf("tarvex-mkdata: writing %s\n", group);
        fflush(stdout);
    };
    if (!write_default_data(argv[1], progress, problem)) {
        fprintf(stderr, "tarvex-mkdata: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}

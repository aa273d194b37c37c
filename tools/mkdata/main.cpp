// tarvex-mkdata OUTDIR: writes the default data set into OUTDIR, the folder the game finds its
// data in. The build runs it into the game's own folder.
#include <cstdio>
#include <string>

#include "data_set.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        fprintf(stderr, "usage: tarvex-mkdata OUTDIR\n"
                        "Writes the default game data (shapes, textures, the track rabbithill) "
                        "into OUTDIR.\n");
        return 1;
    }
    std::string problem;
    auto progress = [](const char* group) { printf("tarvex-mkdata: writing %s\n", group); fflush(stdout); };
    if (!write_default_data(argv[1], progress, problem)) {
        fprintf(stderr, "tarvex-mkdata: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}

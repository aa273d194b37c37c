/*
 * Builds the default points series file as text: a fixed header, the event count 4, then per event
 * its quoted title, its track, a "0 3" line and two lines of 40 points values, the moto's and the
 * round's overall.
 */
#include "points_series.h"

#include <cstdio>

#include "output_files.h"

namespace {

// Points by place, 40 of them: a moto pays 25, 22, 20, 18, 16 and then one less per place down
// to 1 for twentieth; a round's overall pays twice that.
std::string points_line(int scale) {
    static const int kMoto[20] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    std::string line;
    for (int place = 0; place < 40; ++place) {
        char number[16];
        // Places past twentieth score zero, so every line holds 20 scoring places followed by 20
        // zeros.
        snprintf(number, sizeof number, "%d", place < 20 ? kMoto[place] * scale : 0);
        line += (place == 0 ? "" : " ") + std::string(number);
    }
    return line + "\n";
}

std::string event(const char* title, const char* track, bool ends_round) {
    // The second line doubles the moto table only on a round's last moto and is all zeros
    // otherwise, so overall points are paid once per round.
    return std::string("\"") + title + "\"\n" + track + "\n0 3\n" + points_line(1) + points_line(ends_round ? 2 : 0);
}

}  // namespace

std::string rabbit_hill_cup_text() {
    return "\"Rabbit Hill Cup\"\n"
           "9 Amateur\n"
           "21 27 33 38 44 52 63 71 86\n"
           "4\n" +
           event("Rabbit Hill Moto 1", "rabbithill", false) + event("Rabbit Hill Moto 2", "rabbithill", true) +
           event("Sand Ridge Moto 1", "sandridge", false) + event("Sand Ridge Moto 2", "sandridge", true);
}

bool write_points_series(const std::string& out_dir, std::string& problem) {
    return save_output(out_dir + "/rabbit_hill_cup.series", rabbit_hill_cup_text(), problem);
}

/*
 * Looks up the built-in bike records, which are built into a table once and then only read.
 * Lookups by index go through bike_def, which turns an out-of-range index into record 0; lookup by
 * name falls back to a substring match and prints a message when no name matches exactly.
 */
#include "bike/bike_def.h"

#include <cstdio>
#include <cstring>

#include "bike/bike_table.h"
#include "core/messages.h"

namespace {

// Constant data, built on first use.
const BikeTable& table() {
    // Built on the first call only; later calls return the same table.
    static const BikeTable built = build_bike_table();
    return built;
}

int first_containing(const char* part) {
    for (int i = 0; i < kBikeDefCount; ++i)
        if (strstr(table().defs[size_t(i)].name, part)) return i;
    // With no record containing `part`, record 0 is used.
    return 0;
}

}  // namespace

int find_bike_def(const char* name) {
    if (!name) name = "";
    for (int i = 0; i < kBikeDefCount; ++i)
        if (strcmp(table().defs[size_t(i)].name, name) == 0) return i;
    // A name like "rm125x" contains "125", so the first "125" record is chosen; any other
    // unmatched name takes the first "250f" record.
    int chosen = first_containing(strstr(name, "125") ? "125" : "250f");
    char message[128];
    snprintf(message, sizeof message, "bike info for '%.20s' not found using '%.20s' instead",
             name, table().defs[size_t(chosen)].name);
    print_message(message);
    return chosen;
}

const char* current_bike_name(const char* name) {
    static const char* const kRenamed[][2] = {{"crf250", "crf250(2008)"},
                                              {"kx250f", "kx250f(2008)"},
                                              {"rmz250", "rmz250(2008)"},
                                              {"yz250f", "yz250f(2008)"}};
    if (!name) return name;
    for (const auto& pair : kRenamed)
        if (strcmp(name, pair[0]) == 0) return pair[1];
    return name;
}

const BikeDef& bike_def(int index) {
    if (index < 0 || index >= kBikeDefCount) index = 0;
    return table().defs[size_t(index)];
}

const char* bike_name(int index) { return bike_def(index).name; }
const char* bike_engine_class(int index) { return bike_def(index).engine_class; }
float bike_redline_rpm(int index) { return bike_def(index).redline_rpm; }

float bike_gear_ratio(int index, int gear) {
    if (gear < 0 || gear >= kGearCount) return 0.0f;
    return bike_def(index).gear_ratios[gear];
}

int usable_gear(int index, int gear) {
    if (gear < 0) gear = 0;
    if (gear > kGearCount - 1) gear = kGearCount - 1;
    while (gear > 0 && !(bike_gear_ratio(index, gear) > 0)) --gear;
    return gear;
}

/*
 * Keeps one process-wide appearance loader, stored and read back unchanged, null until set.
 */
#include "bike/rider_appearance.h"

namespace {
const RiderAppearanceOps* g_appearance_ops = nullptr;
}

void set_rider_appearance_ops(const RiderAppearanceOps* ops) { g_appearance_ops = ops; }
const RiderAppearanceOps* rider_appearance_ops() { return g_appearance_ops; }

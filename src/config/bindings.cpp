/*
 * Scales a raw axis reading by a binding's calibration into a contribution between 0 and 1.
 */
#include "config/bindings.h"

float binding_contribution(const Binding& binding, int raw_axis_value) {
    if (binding.axis.device < 0) return binding.held ? 1.0f : 0.0f;
    float range = binding.max - binding.min;
    if (range == 0) return 0;
    // For example, a reading of 16384 with min 0 and max 1 gives 0.5.
    float v = (float(raw_axis_value) / 32768.0f - binding.min) / range;
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

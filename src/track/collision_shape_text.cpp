/*
 * Writes the sphere count, then one line per sphere with seven values in the order read_shape
 * parses them; %f keeps six decimals, so values are rounded to 1e-6.
 */
#include "track/collision_shape_text.h"

#include "track/track_files.h"

std::string shape_file_text(const std::vector<ShapePrimitive>& primitives) {
    std::string text;
    append_format(text, "%d\n", int(primitives.size()));
    for (const ShapePrimitive& p : primitives)
        append_format(text, "%f %f %f %f %f %f %f\n", double(p.centre[0]), double(p.centre[1]),
                      double(p.centre[2]), double(p.radius), double(p.friction),
                      double(p.stiffness), double(p.damping));
    return text;
}

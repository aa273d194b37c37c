#pragma once
// Writing collision shapes: the text that load_shape reads back, a count and then one line of
// centre, radius, friction, stiffness and damping per sphere.
#include <string>
#include <vector>

#include "track/collision_shape.h"

std::string shape_file_text(const std::vector<ShapePrimitive>& primitives);

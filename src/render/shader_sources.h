#pragma once
// The GLSL text of the seven programs: one vertex and one fragment source each, built from the
// shared model and terrain sources with the features of the slot switched on.
#include <string>

std::string vertex_source(int slot);
std::string fragment_source(int slot);

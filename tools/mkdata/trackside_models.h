#pragma once
// The objects round the course: the starting gate's segment (the model and texture every start
// position uses unless the track names others) and the things a track lays out with it: straw
// bales, tuff blocks in a few colours, and course tape on its stakes.
//
// Each model stands on the ground at its origin. The gate segment is in statue coordinates, hinged
// at the origin and lying flat toward the riders (+z) as it does when dropped. A bale is 3 ft
// long across x; a tuff block 4 ft; a tape piece runs 8 ft along +x from its stake, so that a
// line of them placed 8 ft apart makes one tape.
#include <string>
#include <vector>

#include "image/image.h"
#include "mesh_builder.h"

ModelFile start_gate_model();
Image start_gate_texture();
ModelFile hay_bale_model();
Image hay_bale_texture();
ModelFile tuff_block_model();
// "tuffblock.png" then its colours "tuffblock-<name>.png".
std::vector<std::string> tuff_block_colours();
Image tuff_block_texture(int colour);
ModelFile course_tape_model();
Image course_tape_texture();

bool write_trackside_models(const std::string& out_dir, std::string& problem);

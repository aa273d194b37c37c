#pragma once
// The things standing round a track besides its ground, as its plan's dressing asks: trees, scrub
// and banners (billboards), the flaggers (the start flagger, the lap board and a yellow-flag
// marshal at a few gates), and statues (straw bales on the outside of the turns, tuff blocks at
// the start, course tape along the start straight and round the turns). Everything stands clear
// of the racing surface: these statues have no collision shapes, so they never change a race.
#include <string>

#include "image/image.h"
#include "rabbithill.h"

// The pictures, with alpha: a pine, a broad-leaved tree, a low dry bush, a banner between two
// posts (white, so that the billboards' colour prefix tints it), and the flaggers' poses.
Image pine_texture();
Image leafy_tree_texture();
Image scrub_texture();
Image banner_texture();
// Pose 0..4 of the start flagger, 0..3 of the lap board, 0..1 of a gate flagger.
Image start_flagger_texture(int pose);
Image lap_board_texture(int pose);
Image gate_flagger_texture(int pose);

// The "billboards", "flaggers" and "statues" files' texts for the built track; their pictures
// are named in the track's own directory.
std::string track_billboards(const BuiltTrack& track);
std::string track_flaggers(const BuiltTrack& track);
std::string track_statues(const BuiltTrack& track);

// Writes the pictures and the three files into the track directory `dir` (the scrub picture only
// for a track that has scrub).
bool write_track_objects(const BuiltTrack& track, const std::string& dir, std::string& problem);

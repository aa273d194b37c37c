#pragma once
// A track's script ("frills.js") and the air horn it sounds as the gate drops, written into the
// track directory `dir`.
#include <string>

#include "rabbithill.h"

bool write_track_frills(const BuiltTrack& track, const std::string& dir, std::string& problem);

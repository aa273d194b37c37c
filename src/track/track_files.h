#pragma once
// Opening, reading and saving the files of a track directory. A directory is named as a data
// name with "@" ("@rabbithill"); saved files land in the player's home and are written to a
// temporary file first and renamed over the old one, so a failed save never loses a track.
#include <cstdint>
#include <string>
#include <vector>

#include "files/stream.h"

// Opens directory + "/" + name for reading. A required file that does not open is reported as
// "Can't open '<path>'".
UniqueStream open_track_file(const std::string& dir, const char* name, bool required);

// The rest of a stream's decoded bytes; false when there are more than `limit`.
bool read_all(Stream* stream, std::vector<uint8_t>& out, size_t limit);

// Writes a data file (an "@" name lands in the home) through a temporary file and a rename;
// false on any failure, and then the old file is untouched.
bool save_data_file(const std::string& path, const std::string& contents);

// Whether a file name from a track's data (a model, texture or shape) may be opened: none (empty)
// or a plain "@" name. Anything else (a path such as /dev/zero, a name climbing out of the data)
// is said as "<what> '<name>' refused: not a data name".
bool data_name_accepted(const std::string& name, const char* what);

// printf into the end of a string.
void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

#pragma once
// The fixed-file check: racing online needs the standard collision shapes, so that every client
// simulates the same bikes. Their digest is compared with the accepted ones.
#include <string>

inline constexpr const char* kFixedFiles[] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp",
    "@generic_swingarm.shp", "@front_wheel.shp", "@rear_wheel.shp", "@generic_rider.shp",
};

// The digests of the standard shape files the default data set writes (tarvex-mkdata); the
// default data test says so when they no longer match.
inline constexpr const char* kAcceptedFixedFileDigests[] = {
    "f8208ae84f3a3bd7598a61ff67fdb706545e87c0",
};

// RIPEMD-160 over the contents of the fixed files in order (files that do not open are
// skipped), as 40 lower-case hexadecimal digits.
std::string fixed_files_digest();
bool fixed_files_accepted(const std::string& digest);

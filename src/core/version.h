#pragma once
// The build identifier logged at start-up and shown in the front end.
inline constexpr const char kTarvexVersion[] = "0.1-dev";

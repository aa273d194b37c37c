#pragma once
// Floating text labels in the world: the rider contact log leaves one wherever it samples the
// wheels, and the scene draws them last, each a white box facing the camera with a pointer down
// to its place and the text in black. They last until cleared.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kLogLabelChars = 1023;
// distance_to_last_log_label with no label at all.
inline constexpr float kNoLogLabelDistance = 1000000.0f;

struct LogLabel {
    float x = 0, y = 0, z = 0;  // the tip of the pointer, in the world
    int32_t sort_key = 0;       // scratch of the frame's ordering
    std::string text;           // lines split at line feeds; at most kLogLabelChars
};

struct LogLabels {
    std::vector<LogLabel> labels;     // its capacity doubles when it is full
    std::vector<int> order, scratch;  // the frame's drawing order, farthest first
};

// Keeps the text (its first kLogLabelChars characters) at (x, y, z); a place that is not finite
// is ignored.
void add_log_label(LogLabels& log, float x, float y, float z, const char* text);
void clear_log_labels(LogLabels& log);
// From the point to the newest label; kNoLogLabelDistance when there is none.
float distance_to_last_log_label(const LogLabels& log, float x, float y, float z);

// The frame's order: the labels at least 2 ft in front of the camera, farthest first. `matrix`
// is the camera's (row-major; its third column is the backward axis).
void order_log_labels(LogLabels& log, const float camera[3], const float matrix[9]);

// Orders and draws the labels with the world's model-view current; depth and alpha tests off.
void draw_log_labels(LogLabels& log, const float camera[3], const float matrix[9]);

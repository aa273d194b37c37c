#pragma once
// The track's fixed cameras and which camera watches which timing gate, as the track
// directory's "cameras" file gives them. A missing file gives no cameras and an empty table.
#include <array>
#include <string>
#include <vector>

#include "track/height_field.h"

inline constexpr int kGateCameraEntries = 256;
inline constexpr int kMaxTrackCameras = 1024;

struct TrackCameraEntry {
    float position[3] = {0, 0, 0};  // y absolute: the ground under (x, z) plus the file's height
    float height = 0;               // the file's height above the ground, kept for saving
    // Aiming state, driven by the camera views.
    float yaw = 0, pitch = 0, yaw_rate = 0, pitch_rate = 0;
    float fov = 90;          // degrees
    float framing_size = 0;  // 0: no zoom framing
};

struct TrackCameras {
    std::vector<TrackCameraEntry> cameras;
    std::array<int, kGateCameraEntries> gate_camera;  // per checkpoint, -1 = none
    TrackCameras() { gate_camera.fill(-1); }
};

struct Stream;

// Reads a cameras file (null: the file is missing), placing each camera over the ground of `hf`.
void read_track_cameras(Stream* stream, TrackCameras& out, const HeightField& hf, bool verbose);

// The file's text: reading it back over the same ground gives the same cameras and table.
std::string track_cameras_text(const TrackCameras& cameras);

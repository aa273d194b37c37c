#pragma once
// The main loop's cameras: the orbit camera behind or around the viewed rider, the fixed track
// cameras with the automatic choice by the rider's next timing gate, the free camera, and the
// key-frame camera; each gives the Camera a view is drawn from.
#include <vector>

#include "render/scene.h"
#include "track/height_field.h"

struct App;
struct TrackCameraEntry;

struct FreeCamera {
    float position[3] = {0, 0, 0};
    float yaw = 0, pitch = 0, yaw_rate = 0, pitch_rate = 0;
    float fov = 90;
};

struct ViewCameras {
    int camera_index = 0;     // -1 = the free camera, else one of the track's cameras
    bool auto_camera = true;  // the track cameras follow the viewed rider through its gates
    bool just_chosen = true;  // the current camera aims at once instead of turning
    bool sit_was_down = false;  // the sit/dab axis was above 0.5 last tic
    FreeCamera free_camera;
    float free_camera_speed = 0;
};

// The ground's height at (x, z) averaged over a disc of radius 10 ft, so a camera kept above it
// does not bounce over every bump.
float smoothed_terrain_height(const HeightField& hf, float x, float z);

// One tic of aiming a camera at a target; the auto camera follows it, otherwise the steering
// and shift axes turn it.
void aim_camera(float& yaw, float& pitch, float& yaw_rate, float& pitch_rate, float& fov, float framing_size,
                const float position[3], const float target[3], const float target_velocity[3], bool auto_aim,
                bool just_chosen, float steer, float shift);

// The TrackCamera mode's controls for one tic (not riding locally).
void track_camera_tic(App& app);
// A digit key: "0" the free camera, "1".."9" the track's cameras.
void choose_track_camera(App& app, int digit);
// After a reset: the free camera 5 ft above the viewed rider, the automatic camera chosen anew.
void place_cameras_after_reset(App& app);

// Whether the TrackCamera view shows one of the track's own cameras (not the free or the
// key-frame camera): the broadcast overlay goes with those.
bool track_camera_shown(const App& app);

// The camera of the current view mode; false when there is nothing to look at. `velocity` is
// the listener's.
bool view_camera(App& app, Camera& camera, float velocity[3]);

#pragma once
// One view of the world: the projection for the window and field of view, then in a fixed order
// the sky box, the ground, the riders, the statues, the billboards, the faded ghosts, the debug
// overlays, the log labels and the lens flares, with the track's sun, ambient light and fog. The camera views that are the renderer's own (first
// person from the rider's head, the fixed track cameras and the free camera by yaw and pitch,
// the key-frame camera) build the Camera this draws from.
#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "render/billboard_draw.h"
#include "render/log_labels.h"
#include "render/rider_draw.h"
#include "render/text.h"
#include "race/lines.h"
#include "track/collision_shape.h"
#include "track/lighting.h"
#include "track/statues.h"

struct TerrainRenderer;

struct Camera {
    float position[3] = {0, 0, 0};
    // Row-major; its columns are the camera's right, up and backward axes in the world, so the
    // view direction is the negated third column.
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float fov = 110;             // degrees across a 4:3 view
    int first_person_slot = -1;  // the rider seen from inside, -1 = none
};

// What the window shows: its size and the half-width and half-height of the view at distance 1.
struct Viewport {
    int width = 0, height = 0;
    ScreenTangents tangents;
};

// Where the sound is heard from: the last drawn camera and the velocity its view gave it.
struct Listener {
    float position[3] = {0, 0, 0};
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float velocity[3] = {0, 0, 0};
};

struct SceneStats {
    int model_polygons = 0, ground_polygons = 0, billboards = 0, texture_changes = 0,
        program_changes = 0;
};

struct SceneRider {
    int slot = 0;
    bool human = false;   // ridden from this computer: the lowest such slot is the player
    bool ghost = false;   // a replayed rider: offline faded near the player instead of hidden
    bool hidden = false;  // the race hides it (online only)
    RiderFigure figure;
    const RiderAppearance* look = nullptr;  // null: not drawn (no renderer when it was made)
};

// Everything a view draws besides the camera. Pointers may be null: that part is left out.
struct SceneInput {
    LightingSettings* lighting = nullptr;  // its flares' screen places are worked out here
    TerrainRenderer* terrain = nullptr;
    StatueTable* statues = nullptr;
    BillboardTable* billboards = nullptr;  // their sort keys are written here
    int billboard_lookahead = 8;           // places searched for a billboard sharing a texture
    const std::vector<SceneRider>* riders = nullptr;
    bool online = false;
    bool hide_first_person_rider = false;
    float ghost_fade_distance = 10;  // ft
    int model_detail = 10;           // statues beyond 20 x detail^2 ft are left out below 11
    bool flat_shading = false;       // no sky box: the clear colour shows
    float clear_colour[3] = {0.55f, 0.68f, 0.85f};
    bool lens_flares = true;
    int tic = 0;  // for animated textures
    // With debug level 2 the computer riders' learned lines are drawn over the world.
    int debug_level = 0;
    const LineStore* learned_lines = nullptr;
};

struct Scene {
    Viewport viewport;
    Listener listener;
    SceneStats stats;
    BillboardPass billboard_pass;
    LogLabels log_labels;  // the rider contact log's labels, drawn over everything but the flares
};

// The projection's tangents: the field of view is the horizontal angle of a 4:3 view, so a wider
// window keeps the 4:3 vertical angle and sees more at the sides, a narrower one keeps the
// horizontal angle.
ScreenTangents projection_tangents(int width, int height, float fov);
// Viewport and frustum; the model-view matrix becomes the identity.
void set_projection(Scene& scene, int width, int height, float fov, float near_plane, float far_plane);

// How opaque a ghost `distance` ft from the player's frame is drawn: 0 within half the fade
// distance, rising to 1 at the fade distance. With no fade distance only a ghost exactly at the
// player is invisible.
float ghost_fade_weight(float distance, float fade_distance);

// Draws one view. The viewport size must be set (set_projection or scene.viewport) first.
void draw_scene(Scene& scene, const SceneInput& input, const Camera& camera);

// Lets go of what the scene keeps from frame to frame (the billboard pass's buffers, the labels).
void free_scene(Scene& scene);

// --- Cameras -------------------------------------------------------------------------------

// The matrix of a camera turned by yaw Y about the vertical and pitched by P: it looks along
// (cos P sin Y, sin P, cos P cos Y).
void yaw_pitch_matrix(float yaw, float pitch, float out[9]);

// A camera at `eye` looking at `target` with the world's up as its up.
void look_at_matrix(const float eye[3], const float target[3], float out[9]);

// The rider's own view: the eye between two points of the rider body (height 0..1) and the body's
// rotation (row-major, 3x4 as the physics library keeps it) pitched by `angle` degrees.
void first_person_camera(const double* body_position, const double* body_rotation, float height,
                         float angle_degrees, Camera& out);

struct CameraKeyFrame {
    float position[3] = {0, 0, 0};
    float quaternion[4] = {0, 0, 0, 1};  // x, y, z, w
    float fov = 110;
    int tic = 0;
};

// The key frame the free camera makes: its position, yaw and pitch as a quaternion, and a fov.
CameraKeyFrame key_frame_of(const float position[3], float yaw, float pitch, float fov, int tic);

// The key-frame camera at a tic: held at the first and last keys, a cubic through the keys
// between. False when there are no keys.
bool key_frame_camera(const std::vector<CameraKeyFrame>& keys, double tic, Camera& out);

// The "@keycam/<name>" files: one key frame per line. Reading empties the keys first and stops
// with false at the first line that does not give all nine values, keeping the keys before it.
struct Stream;
bool read_key_frames(Stream* stream, std::vector<CameraKeyFrame>& keys);
std::string key_frames_text(const std::vector<CameraKeyFrame>& keys);
// "@keycam/" + the name without surrounding white space; "" when the name is not a plain file name.
std::string key_file_name(const std::string& name);

#pragma once
// The main loop: each pass draws a frame, measures the real time that passed, turns it into a
// frame step of game time and runs as many race tics as that buys, reading before each tic the
// input events that belong to it.
#include <array>
#include <memory>
#include <vector>

#include "app/app_cameras.h"
#include "app/app_sound.h"
#include "bike/bike_setup.h"
#include "bike/rider.h"
#include "app/input_map.h"
#include "render/terrain_renderer.h"
#include "ui/loading_screen.h"
#include "ui/console.h"
#include "ui/menu.h"
#include "config/bindings.h"
#include "config/settings.h"
#include "config/startup_options.h"
#include "net/client.h"
#include "platform/platform.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "series/series.h"
#include "track/collision_shape.h"
#include "track/track.h"

enum class ViewMode { RiderView, Editor, OrbitCamera, TrackCamera, FrontEnd };

inline constexpr int kFrameHistogramBuckets = 8;
inline constexpr double kMaxFrameStep = 0.125;  // 16 tics: a slow frame slows the game down

struct LoopState {
    double target_time = 0;  // game time the tics must reach, seconds since the loop started
    double tic_time = 0;     // game time of the last tic run
    double last_frame_real_time = 0;

    ViewMode view_mode = ViewMode::FrontEnd;
    bool paused = false;
    bool quit = false;
    bool riding_locally = false;
    int viewed_slot = 0;
    bool follow_leader = false;  // the view moves to whoever leads (spectating)
    bool cursor_left_held = false;
    int cursor_x = 0, cursor_y = 0;

    double orbit_angle = 0;  // radians
    double orbit_distance = 10;
    double orbit_height = 5;

    std::array<int, kFrameHistogramBuckets> frame_time_histogram{};
    double min_frame_step = 1e30;
    double max_frame_step = 0;

    ControlAxes axes{};  // this tic's, from the input map
    long tics_run = 0;  // tics of game time since the loop started
};

// The fixed front-end keys, resolved at start-up.
struct FrontEndKeys {
    ControlId up = kNoControl, down = kNoControl, left = kNoControl, right = kNoControl;
    ControlId enter = kNoControl, keypad_enter = kNoControl, esc = kNoControl, pause = kNoControl;
    ControlId cursor_left = kNoControl, cursor_right = kNoControl;
    ControlId page_up = kNoControl, page_down = kNoControl, close = kNoControl;
    ControlId tab = kNoControl;
    std::array<ControlId, 10> digits{};  // "0".."9"
};

// --input-script: events stamped in seconds of game time, each handed to the first tic at or
// after its stamp, so a scripted run gives the same race with a window or without one and at
// any frame rate.
struct ScriptedInput {
    std::vector<InputEvent> events;  // in stamp order
    size_t next = 0;
};

// Everything the loop works on. Start-up builds it; shutdown takes it apart.
struct App {
    Platform platform;
    PhysicsWorld physics;
    LoopState loop;
    std::unique_ptr<RaceState> race = std::make_unique<RaceState>();
    FrontEndKeys keys;
    InputMap input;  // the bindings as they run
    ScriptedInput script;
    bool renderer_ready = false;  // the window's GL context is set up for drawing
    TerrainRenderer terrain;      // the loaded track's ground as drawn
    bool terrain_ready = false;
    bool hide_decals = false;     // the "toggledecals" command, kept from track to track
    bool screenshot_pending = false;
    Scene scene;            // the view drawn each frame, with its viewport and listener
    ViewCameras cameras;    // the track, free and key-frame cameras
    std::string terrain_track;    // the track directory the ground was set up for
    AxisHandle cursor_x_axis, cursor_y_axis;
    TrackList tracks;
    Track track;        // the selected track, loaded by the race reset
    ShapeCache shapes;  // collision shapes of statues and riders
    BikeSetup player_setup;  // the player's bike, name, number and tuning
    AppSound sound;          // the audio output, the engine voices and the recording
    int load_steps = 0;          // counted by loading_keep_alive
    LoadingScreen loading;       // drawn by loading_keep_alive while a track loads
    FrontEnd front_end;          // the menu page on screen (kNoMenuPage when none) and its state
    MenuKeys menu_keys;
    Console console;             // the console line, its history and the camera key frames
    int last_hit_x = -1, last_hit_y = -1;  // where the cursor was at the last menu hit test
    NetClient net;               // the race server connection, when there is one
    SeriesBook series;           // the points series, the one shown and a counting race's event
};

// One pass of the loop.
void main_loop_frame(App& app);

// Step 4 of a pass: measures the real time since the last frame (sleeping when the frame came
// too soon) and advances target_time and game_clock by the frame step it returns. `now` is
// set to the clock reading the tics are timed against.
double measure_frame(App& app, double* now);

// Speed factor that brings an online race back to the server's clock; lag in seconds
// (positive: behind the server).
double online_speed_factor(double lag_seconds, bool race_started);

// Runs one tic whose deadline follows from `now`: reads the input events that belong to it,
// fills the control axes and runs the race tic.
void run_tic(App& app, double now);

// What loading a track needs from the program. Textures and models come with the renderer.
TrackServices track_services(App& app);

// What the race gets at a reset: the options of the settings and the command line, and the
// services of the layers above it.
RaceOptions race_options(const App& app);
RaceServices race_services(App& app);

// Resets the race on the selected track with the program's race options and services, with
// progress on the loading screen; the view goes to the player, or to the leader when the viewed
// slot is empty. False when the track failed to load.
bool reset_app_race(App& app, const RaceReset& request);

// Long loads call this between steps: counts the step, discards pending input and redraws the
// busy indicator at most every 1/16 s. It never blocks.
void loading_keep_alive(App& app, const char* text = nullptr);

#pragma once
// What is drawn over the view: the watched rider's HUD (rev counter, gear, pit board, blue flags,
// name, lean indicator, track map, suspension graph, race intro), the text column in the top-left
// corner, and the broadcast overlay of the track cameras. All of it reads the race after the tics
// and writes nothing back into it.
#include <epoxy/gl.h>

#include "render/text.h"

struct RaceState;
struct Rider;

// The player's switches for the HUD.
struct HudSwitches {
    bool draw_fps = false;
    bool draw_time = false;
    bool draw_ping = true;
    bool draw_speed = false;
    bool draw_render_stats = false;
    bool suspension_graph = false;  // the race's suspension trace must be on for it to fill
    bool lean_indicator = false;
    float map_scale = 1;  // 0.125..8
};

// This frame's drawing counts, and their running maxima.
struct RenderCounts {
    int ground_polygons = 0, model_polygons = 0, billboards = 0, decals = 0, texture_changes = 0,
        shader_changes = 0;
};

struct HudPictures {
    GLuint tach = 0, shifter = 0, pitboard = 0, title = 0;
};

struct HudState {
    HudSwitches switches;
    HudPictures pictures;
    RenderCounts maxima;  // "renderstats" clears them
};
extern HudState hud_state;

// What a frame's HUD reads besides the race.
struct HudFrame {
    ScreenTangents view;
    int slot = -1;                // the watched slot
    // The main loop's frame steps: the frame-rate line shows 1 / max and then starts both anew.
    double* max_frame_step = nullptr;
    double* min_frame_step = nullptr;
    bool sticky_dab = false;      // the local rider's sticky dab is on
    RenderCounts counts;          // this frame's
    int terrain_texture_age = 0, reshades_pending = 0;
    int client_ping_tics = 0;     // online: the client slot's ping
    const char* race_name = "";   // the track's or the series event's name, for the intro
    GLuint map_texture = 0;       // the track's overhead map; 0: none
    float terrain_extent = 0;     // world units across the map
    double game_clock = 0;        // seconds, scrolls the broadcast overlay
};

// "tach.png", "shifter.png", "pitboard.png", "title.png" as textures (0 for one that is missing).
void load_hud_pictures();

void draw_hud(const RaceState& race, const HudFrame& frame);
void draw_text_column(const RaceState& race, HudFrame& frame);
void draw_broadcast_overlay(const RaceState& race, const HudFrame& frame);
void clear_render_stats();

// Pieces of the HUD, for the tests and the scene's first-person view.
// Engine speed in revolutions per minute.
float engine_rpm(const Rider& rider);
// The rev counter's needle angle in degrees clockwise from straight up.
float needle_degrees(float rpm);
// The cell of the gear picture that shows a gear index: column, row.
void gear_cell(int gear, int& column, int& row);
// Seconds the rider is behind the one given, at the latest gate both have passed (negative when
// ahead); false when that is unknown.
bool gap_seconds(const Rider& rider, const Rider& other, float& seconds);
// The lean indicator's angle: the terrain normal taken into the frame body's coordinates (its 3x4
// ODE rotation), its x over its y; 0 when upright on flat ground.
float lean_angle(const float normal[3], const double* frame_rotation);
// The lean indicator for an angle, at the screen's centre.
void draw_lean_indicator(const ScreenTangents& view, float lean);
// "%d:%02d.%d" or with "%03d" thousandths.
void format_tenths(char* out, size_t size, float seconds);
void format_thousandths(char* out, size_t size, float seconds);

#pragma once
// The program's side of the renderer: set up once the window's context exists, a frame drawn
// for the view mode on every pass of the loop, and everything released before the window goes.
struct App;
struct DetailParams;
struct ModelSettings;
struct Settings;
struct TerrainSettings;
struct ScriptServices;

// The ground's painter, texture sizes and detail from the settings and their preset.
TerrainSettings terrain_settings_of(const Settings& s);
// How models pick their levels of detail and whether they reflect, from the detail parameters
// (Model Geometric Detail, `--lod-scale`, `--lod-bias`, Enable Reflections, `--novertexarrays`).
ModelSettings model_settings_of(const DetailParams& d);

// GL strings logged, the shader programs built when the player allows them, the texture
// settings taken from the configuration. Headless runs draw nothing and set up nothing.
void set_up_app_renderer(App& app);

// The frame of this pass, between the platform's begin_frame and end_frame.
void draw_app_frame(App& app, int width, int height);

// The next frame drawn is saved as a screenshot in the home.
void request_screenshot(App& app);

// After the tics of a pass: the ground's share of background work (its refine pass, reshading).
void renderer_frame_update(App& app);

// A new track is about to load: what the last one loaded is released.
void renderer_new_track(App& app);
// What the track script may ask of the renderer: textures, custom frames, the last camera.
void add_script_render_services(App& app, ScriptServices& services);

void shut_down_app_renderer(App& app);

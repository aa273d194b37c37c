#pragma once
// The track's script, "frills.js": one interpreter heap per race, made at the race reset, with
// the `qx` namespace of natives that read the race and move the track's scripted statues and
// billboards, and a prelude in JavaScript. The race calls its tic handler at the start of every
// tic; the program calls its frame handler once per drawn frame.
//
// A script is trusted no more than any other downloaded data: every call is protected and has a
// time budget, the heap is capped, the files it names are plain "@" names read through the
// layers above, and it sees no clock. Math.random is seeded with the gate-drop tic, which a demo
// and every copy of an online race share, so a scripted track replays identically.
#include <cstddef>
#include <memory>

#include "script/script_context.h"

struct RaceState;

inline constexpr int kScriptLoadBudgetMs = 1000;
inline constexpr int kScriptCallBudgetMs = 20;  // each tic and each frame
inline constexpr size_t kScriptHeapLimit = 16u << 20;
inline constexpr int kMaxTrackScriptSounds = 64;

struct ScriptContextDelete {
    void operator()(ScriptContext* context) const { destroy_script_context(context); }
};

struct TrackScript {
    std::unique_ptr<ScriptContext, ScriptContextDelete> context;
    // Sounds by the id the script was given (id - 1): the services' handles.
    int sounds[kMaxTrackScriptSounds] = {};
    int sound_count = 0;
    // A handler that ran out of time is not called again this race, so a script stuck in a
    // loop costs one budget, not one per tic.
    bool tic_handler_off = false;
    bool frame_handler_off = false;
    char last_shown_error[kScriptErrorSize] = {};  // the same error is shown once
};

// Loads `path` (an "@" name) as the race's script: the natives, the prelude, then the file.
// False, with no script, when the file does not exist or the heap cannot be made. Errors in the
// prelude or the file print "javascript error: ..." and leave the script loaded.
bool load_track_script(RaceState& race, const char* path);
void destroy_track_script(RaceState& race);
// The race's reset starts "@<track dir>/frills.js" when the track has one.
void start_track_script(RaceState& race);

// The entry points; nothing happens without a script.
void script_tic(RaceState& race);
void script_frame(RaceState& race);

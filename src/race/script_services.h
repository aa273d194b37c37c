#pragma once
// What a track script asks of the layers above the race: textures, sounds and the camera. Each
// may be left empty (tests, headless runs); the script then gets the "nothing" answer.
#include <functional>
#include <string>

#include "track/track_services.h"

enum class ScriptSoundOp { Start, Stop, Loop, Frequency, Volume, Position, Velocity };

struct ScriptServices {
    // A plain "@" name, already checked. 0: none.
    std::function<TextureId(const std::string& name)> read_texture;
    std::function<bool(TextureId texture)> begin_custom_frame;
    std::function<bool(TextureId texture)> end_custom_frame;
    // sx, sy, dx, dy, w, h as fractions of the texture's size.
    std::function<bool(TextureId texture, int frame, const float rect[6])> paste_custom_frame;
    // A plain "@" name, already checked; the handle the sound ops get (0: it did not load).
    std::function<int(const std::string& name)> load_sound;
    // values: none (Start, Stop), one (Loop, Frequency, Volume) or three (Position, Velocity).
    std::function<void(int handle, ScriptSoundOp op, const float* values)> sound_op;
    // The last drawn camera's position and the renderer's camera matrix (row-major).
    std::function<void(float position[3], float matrix[3][3])> camera;
};

#pragma once
// The engines' voices: for each engine class a ".braap" file ("default125.braap", ...) naming a
// sound table of recorded firing cycles by rpm and load, each cycle synthesised from the
// exhaust pulse of one firing travelling through the class's pipe: a two-stroke's expansion
// chamber, or a four-stroke's header and silencer.
#include <string>
#include <vector>

struct EngineSound {
    const char* engine_class;  // "50", "125", "250", "250f", "450f"
    bool four_stroke;
    std::vector<float> rpm;  // the table's rows
    double pipe_feet;        // length of the pipe the pulse rings in
    double bore_inches;      // a bigger cylinder gives a longer, heavier pulse
};

const std::vector<EngineSound>& engine_sounds();

// One cell's samples: `cycles` firing cycles of the engine at `rpm` with throttle `load` (0..1),
// at 44100 samples a second, scaled to -1..1.
std::vector<float> firing_cycles(const EngineSound& engine, double rpm, double load, int cycles);

// Writes every class's ".braap" file, sound table and sample files into `out_dir`.
bool write_engine_sounds(const std::string& out_dir, std::string& problem);

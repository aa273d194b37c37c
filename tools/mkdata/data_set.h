#pragma once
// The default data set, written into one folder (the data root): "zzzz.saf" with the standard
// shapes and the marker text, the ground and roost textures, the font and the HUD pictures, and
// the tracks "rabbithill" and "sandridge". Every run writes the same bytes.
#include <functional>
#include <string>

// The text that marks the archive as Tarvex's own.
inline constexpr char kMarkerFile[] = "tarvex-data.txt";
inline constexpr char kMarkerText[] = "Tarvex default data\n";

// Each group of files; false with the reason in `problem` when something cannot be written.
bool write_base_archive(const std::string& out_dir, std::string& problem);
bool write_ground_textures(const std::string& out_dir, std::string& problem);
bool write_rabbithill(const std::string& out_dir, std::string& problem);
bool write_sandridge(const std::string& out_dir, std::string& problem);
// The models of the bikes, the riders, the starting gate and the trackside objects, with their
// textures.
bool write_models(const std::string& out_dir, std::string& problem);

// All of it, reporting each group as it starts.
bool write_default_data(const std::string& out_dir, const std::function<void(const char*)>& progress,
                        std::string& problem);

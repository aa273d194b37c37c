/*
 * Reads and writes the track's cameras file as text lines. While reading, "fov" and "autofovsize"
 * lines only fill a pending entry that the next "addcamera" line places and appends, and a "gate"
 * line points checkpoints at whichever camera is added next, so settings bind to the camera after
 * them. track_cameras_text writes each camera's gate, fov and autofovsize lines before its
 * addcamera line, so reading the text back rebuilds the same binding.
 */
#include "track/track_cameras.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/math.h"
#include "core/messages.h"
#include "files/stream.h"
#include "platform/log.h"
#include "track/track_files.h"

namespace {

constexpr int kLineSize = 1024;

// "gate 3 7 ...": each listed checkpoint is watched by the camera added next. The list ends at
// anything that is not a number in 0..255.
void read_gate_list(const char* text, TrackCameras& out) {
    // The index the next added camera will get. Example: with two cameras read, "gate 3 7" sets
    // gate_camera[3] and gate_camera[7] to 2; if no addcamera follows, track_cameras_text writes
    // these gates after the last camera.
    const int next_camera = int(out.cameras.size());
    for (;;) {
        while (*text == ' ' || *text == '\t' || *text == '\r') ++text;
        // A sign counts only when a digit follows it; a word, a lone sign or the end of the line
        // stops the list.
        const char* digits = text + (*text == '-' || *text == '+' ? 1 : 0);
        if (!isdigit((unsigned char)*digits)) return;
        char* end;
        long n = strtol(text, &end, 10);
        // Negative numbers and numbers of 256 or more also stop the list.
        if (n < 0 || n >= kGateCameraEntries) return;
        out.gate_camera[size_t(n)] = next_camera;
        text = end;
    }
}

}  // namespace

void read_track_cameras(Stream* stream, TrackCameras& out, const HeightField& hf, bool verbose) {
    // A null stream therefore leaves no cameras and every checkpoint unwatched.
    out = TrackCameras{};
    if (!stream) return;
    TrackCameraEntry pending;
    // "too many cameras" is said once per file, however many extra addcamera lines follow.
    bool reported_full = false;
    char line[kLineSize];
    while (read_whole_line(stream, line, kLineSize)) {
        float x, y, z, v;
        const char* word = line;
        while (*word == ' ' || *word == '\t') ++word;
        if (sscanf(line, "addcamera %f %f %f", &x, &y, &z) == 3) {
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
                print_message("Error reading cameras: a camera's position is not a number\n");
            } else if (out.cameras.size() >= size_t(kMaxTrackCameras)) {
                if (!reported_full) print_message("Error reading cameras: too many cameras\n");
                reported_full = true;
            } else {
                pending.position[0] = x;
                // The file's y is a height above the ground at (x, z); position gets the absolute
                // value and height the raw one, which is what gets saved.
                pending.position[1] = elevation_at(hf, x, z) + y;
                pending.position[2] = z;
                pending.height = y;
                out.cameras.push_back(pending);
            }
            // Reset after every addcamera, accepted or refused, so settings never carry over to a
            // later camera.
            pending = TrackCameraEntry{};
        } else if (sscanf(line, "fov %f", &v) == 1) {
            // A camera sees at least something and never wraps round behind itself.
            if (std::isfinite(v)) pending.fov = clamp(std::fabs(v), 1.0f, 179.0f);
        } else if (sscanf(line, "autofovsize %f", &v) == 1) {
            if (std::isfinite(v)) pending.framing_size = std::fabs(v);
        } else if (strncmp(word, "gate", 4) == 0 &&
                   (word[4] == '\0' || word[4] == ' ' || word[4] == '\t' || word[4] == '\r')) {
            read_gate_list(word + 4, out);
        }
    }
    if (verbose) log_printf("%d cameras found\n", int(out.cameras.size()));
}

std::string track_cameras_text(const TrackCameras& c) {
    std::string text;
    auto gate_line = [&](int camera) {
        std::string list;
        for (int n = 0; n < kGateCameraEntries; ++n)
            if (c.gate_camera[size_t(n)] == camera) append_format(list, " %d", n);
        if (!list.empty()) text += "gate" + list + "\n";
    };
    for (size_t i = 0; i < c.cameras.size(); ++i) {
        const TrackCameraEntry& camera = c.cameras[i];
        gate_line(int(i));
        // %.9g gives enough significant digits for each float to read back as the same value.
        append_format(text, "fov %.9g\nautofovsize %.9g\naddcamera %.9g %.9g %.9g\n", double(camera.fov),
                      double(camera.framing_size), double(camera.position[0]), double(camera.height),
                      double(camera.position[2]));
    }
    gate_line(int(c.cameras.size()));  // gates named after the last camera
    return text;
}

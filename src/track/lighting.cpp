/*
 * Reads the track's lighting file line by line into LightingSettings, loading each named texture
 * through the track services and ticking the loading progress as it goes; it can also write the
 * settings back as text and pick out the terrain's light. Each line is a key, blanks, then a value
 * trimmed of blanks at both ends. Known keys fill fields, flare elements gather in a pending flare
 * until a flare_point or flare_vector line closes it, and an unknown key stops reading. Afterwards
 * finish_settings bounds the planes and normalises the sun, and sky faces the file never named get
 * their default textures.
 */
#include "track/lighting.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/math.h"
#include "core/messages.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "track/loading_progress.h"
#include "track/track_files.h"

namespace {

constexpr int kLineSize = 1024;
constexpr const char kStep[] = "Loading lighting";

// Up to `count` numbers read with `format` into `out`, leading components first; a value that
// is not finite ends the run there. Returns how many were taken.
int take_floats(const char* value, const char* format, float* out, int count) {
    // Seven slots because sscanf is always handed seven pointers; the formats used here convert at
    // most four, so the rest stay untouched.
    float v[7] = {0, 0, 0, 0, 0, 0, 0};
    int got = sscanf(value, format, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    int taken = 0;
    // Example: "[1 nan 3]" with count 3 gives got 3 but taken 1, so only the first component
    // changes and the later ones keep their previous values, finite or not.
    for (; taken < got && taken < count && std::isfinite(v[taken]); ++taken) out[taken] = v[taken];
    return taken;
}

// Texture names come from the track: only plain data names, with the texture flag allowed.
bool acceptable_texture_name(const char* name) {
    while (*name == '!') ++name;
    return is_plain_data_name(name);
}

TextureId texture_for(const TrackServices& services, const char* name) {
    // A rejected name yields texture 0, but callers still store the name and treat the slot as
    // set.
    if (!acceptable_texture_name(name)) {
        char message[1100];
        snprintf(message, sizeof message, "Error reading lighting: bad texture name '%.950s'\n", name);
        print_message(message);
        return 0;
    }
    return load_track_texture(services, name);
}

void add_flare_element(Flare& flare, const char* value, const TrackServices& services) {
    if (flare.elements.size() >= size_t(kMaxFlareElements)) return;
    float v[7];
    char name[kLineSize];
    // All seven fields must convert; %1023s keeps the name within its buffer. A malformed or
    // non-finite element is dropped without a message.
    if (sscanf(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
               name) != 7)
        return;
    for (float x : v)
        if (!std::isfinite(x)) return;
    FlareElement element;
    element.p = v[0];
    element.q = v[1];
    for (int c = 0; c < 3; ++c) element.colour[c] = v[2 + c];
    element.size = v[5];
    element.texture_name = name;
    element.texture = texture_for(services, name);
    flare.elements.push_back(std::move(element));
}

// The planes bounded so that the projection stays valid; a sun without direction stays the
// default one, since lighting from nowhere would turn everything black.
void finish_settings(LightingSettings& out) {
    out.near_plane = clamp(out.near_plane, kMinNearPlane, kMaxNearPlane);
    // Written as !(>=) so a NaN far plane is also replaced by the near plane.
    if (!(out.far_plane >= out.near_plane)) out.far_plane = out.near_plane;
    if (out.far_plane > kMaxFarPlane) out.far_plane = kMaxFarPlane;
    float* v = out.sun_vector;
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Catches a zero, NaN or infinite length. Example: [0 0 0] has length 0 and becomes
    // (1,1,1)/sqrt(3), about 0.577 each.
    if (!(length > 1e-12f) || !std::isfinite(length)) {
        print_message("Error reading lighting: sun_vector has no direction\n");
        v[0] = v[1] = v[2] = 1;
        length = std::sqrt(3.0f);
    }
    for (int c = 0; c < 3; ++c) v[c] /= length;
}

}  // namespace

void read_lighting(Stream* stream, LightingSettings& out, const TrackServices& services,
                   LoadingProgress& progress) {
    out = LightingSettings{};
    // With no stream the defaults stay as they are: no progress step, no normalising, no default
    // sky textures.
    if (!stream) return;
    begin_step(progress, services, kStep);
    std::array<bool, kSkyFaces> sky_set{};
    bool env_set = false;
    Flare pending;
    char line[kLineSize];
    while (read_whole_line(stream, line, kLineSize)) {
        step_tick(progress, services, kStep);
        char* key = line;
        while (*key == ' ' || *key == '\t') ++key;
        // Blank and whitespace-only lines are skipped before any key matching.
        if (*key == '\0') continue;
        char* value = key;
        while (*value && *value != ' ' && *value != '\t') ++value;
        if (*value) *value++ = '\0';
        while (*value == ' ' || *value == '\t') ++value;
        // Example: "sun_vector   [0 1 0]  " leaves key "sun_vector" and value "[0 1 0]", the key
        // cut off by the NUL written after it.
        for (char* end = value + strlen(value); end > value && isspace((unsigned char)end[-1]);) *--end = '\0';

        int face = -1;
        for (int f = 0; f < kSkyFaces; ++f)
            if (strcmp(key, kSkyKeys[f]) == 0) face = f;
        if (face >= 0) {
            out.sky_names[size_t(face)] = value;
            out.sky[size_t(face)] = texture_for(services, value);
            // A face counts as named even when its texture name was rejected, so its default is
            // not loaded afterwards.
            sky_set[size_t(face)] = true;
        } else if (strcmp(key, "sky_env") == 0) {
            out.sky_env_name = value;
            out.sky_env = texture_for(services, value);
            env_set = true;
        } else if (strcmp(key, "sun_vector") == 0) {
            take_floats(value, " [ %f %f %f ] ", out.sun_vector, 3);
        } else if (strcmp(key, "sun_color") == 0) {
            take_floats(value, " [ %f %f %f ] ", out.sun_colour, 3);
        } else if (strcmp(key, "ambient") == 0) {
            take_floats(value, " [ %f %f %f ] ", out.ambient, 3);
        } else if (strcmp(key, "global_ambient") == 0) {
            take_floats(value, " [ %f %f %f ] ", out.global_ambient, 3);
        } else if (strcmp(key, "flare_element") == 0) {
            add_flare_element(pending, value, services);
        } else if (strcmp(key, "flare_point") == 0 || strcmp(key, "flare_vector") == 0) {
            take_floats(value, " [ %f %f %f ] ", pending.position, 3);
            // Index 6 is the first letter after "flare_", 'p' or 'v', telling the two keys apart.
            pending.kind = key[6] == 'p' ? FlareKind::Point : FlareKind::Vector;
            // The pending elements move into the new flare and a fresh one starts; elements after
            // the last flare line are never stored.
            out.flares.push_back(std::move(pending));
            pending = Flare{};
        } else if (strcmp(key, "fog") == 0) {
            float fog[4];
            // Fog is all or nothing; a negative density would fog the world to white.
            if (take_floats(value, " [ %f %f %f ] %f ", fog, 4) == 4 && fog[3] >= 0) {
                for (int c = 0; c < 3; ++c) out.fog_colour[c] = fog[c];
                out.fog_density = fog[3];
            }
        } else if (strcmp(key, "dynamic_lighting") == 0) {
            // Any text that atoi reads as 0 or less, such as "yes", turns dynamic lighting off.
            out.dynamic_lighting = atoi(value) > 0;
        } else if (strcmp(key, "near_plane") == 0) {
            take_floats(value, "%f", &out.near_plane, 1);
        } else if (strcmp(key, "far_plane") == 0) {
            take_floats(value, "%f", &out.far_plane, 1);
        } else {
            char message[1100];
            snprintf(message, sizeof message, "Error reading lighting: Unknown identifier '%.950s'\n", key);
            print_message(message);
            // Ends the file here; settings read so far are kept and still finished below.
            break;
        }
    }
    finish_settings(out);
    for (int f = 0; f < kSkyFaces; ++f) {
        if (sky_set[size_t(f)]) continue;
        step_tick(progress, services, kStep);
        out.sky_names[size_t(f)] = kDefaultSkyNames[f];
        // Default names go straight to load_track_texture, without the name check.
        out.sky[size_t(f)] = load_track_texture(services, kDefaultSkyNames[f]);
    }
    if (!env_set) {
        step_tick(progress, services, kStep);
        out.sky_env_name = kDefaultSkyEnvName;
        out.sky_env = load_track_texture(services, kDefaultSkyEnvName);
    }
    end_step(services, kStep);
}

// Every number is written with %.9g, enough digits for a float to read back exactly. Sky and fog
// lines appear only when set, and each flare's elements come before its closing point or vector
// line, the order read_lighting needs to rebuild it.
std::string lighting_text(const LightingSettings& l) {
    std::string text;
    auto vec = [&](const char* key, const float v[3]) {
        append_format(text, "%s [%.9g %.9g %.9g]\n", key, double(v[0]), double(v[1]), double(v[2]));
    };
    vec("sun_vector", l.sun_vector);
    vec("sun_color", l.sun_colour);
    vec("ambient", l.ambient);
    vec("global_ambient", l.global_ambient);
    append_format(text, "near_plane %.9g\nfar_plane %.9g\ndynamic_lighting %d\n", double(l.near_plane),
                  double(l.far_plane), l.dynamic_lighting ? 1 : 0);
    for (int f = 0; f < kSkyFaces; ++f)
        if (!l.sky_names[size_t(f)].empty())
            append_format(text, "%s %s\n", kSkyKeys[f], l.sky_names[size_t(f)].c_str());
    if (!l.sky_env_name.empty()) append_format(text, "sky_env %s\n", l.sky_env_name.c_str());
    if (l.fog_density > 0)
        append_format(text, "fog [%.9g %.9g %.9g] %.9g\n", double(l.fog_colour[0]), double(l.fog_colour[1]),
                      double(l.fog_colour[2]), double(l.fog_density));
    for (const Flare& flare : l.flares) {
        for (const FlareElement& e : flare.elements)
            append_format(text, "flare_element [%.9g %.9g] [%.9g %.9g %.9g] %.9g %s\n", double(e.p),
                          double(e.q), double(e.colour[0]), double(e.colour[1]), double(e.colour[2]),
                          double(e.size), e.texture_name.c_str());
        append_format(text, "%s [%.9g %.9g %.9g]\n",
                      flare.kind == FlareKind::Point ? "flare_point" : "flare_vector",
                      double(flare.position[0]), double(flare.position[1]), double(flare.position[2]));
    }
    return text;
}

// Only the sun direction, sun colour, ambient and the dynamic flag reach the ground; global
// ambient and fog do not.
TerrainLight terrain_light(const LightingSettings& lighting) {
    TerrainLight light;
    for (int c = 0; c < 3; ++c) {
        light.sun[c] = lighting.sun_vector[c];
        light.sun_colour[c] = lighting.sun_colour[c];
        light.ambient[c] = lighting.ambient[c];
    }
    light.dynamic = lighting.dynamic_lighting;
    return light;
}

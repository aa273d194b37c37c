#pragma once
// The bikes as they are drawn: for every bike of the table its frame, forks, swingarm and number
// plates, built round the table's geometry and split onto the bodies the bike is assembled from
// (frame 0, front wheel 1, rear wheel 2, upper fork 3, lower fork 4, swingarm 5), each model in
// its body's coordinates; the two wheels every bike shares; and the textures: each bike's own
// colours and a few other colour schemes, with the number-plate colours in ".info" files.
#include <string>
#include <vector>

#include "bike/bike_def.h"
#include "image/image.h"
#include "mesh_builder.h"

// What sets a bike's look apart: a full-size bike or a mini, two-stroke or four-stroke, and the
// engine's size (1 for a 250).
struct BikeLook {
    bool mini = false;
    bool four_stroke = false;
    double engine = 1.0;
};
BikeLook bike_look(const BikeDef& def);

// The lower-detail bikes drawn from 2^exponent ft away: the frame, forks and swingarm built with
// `detail` of their sides and steps ("cr250_2007_frame_lod4.jm", ...), and the wheels with fewer
// tyre and rim steps and `spokes` spokes ("front_wheel_lod4.jm", ...); below half detail the tyre
// loses its knobs and the disc and sprocket their cut-outs, which are under a pixel there. The
// plates are a handful of triangles and have no lower levels.
struct BikeLevel {
    int exponent;
    double detail;
    int spokes;
};
inline constexpr BikeLevel kFullBike{0, 1, 36};
inline constexpr BikeLevel kBikeLevels[] = {{4, 0.5, 24}, {5, 0.3, 16}};

struct BikeParts {
    ModelFile frame, fork_upper, fork_lower, swingarm, side_plates, front_plate;
};
BikeParts bike_parts(const BikeDef& def, double detail = 1);
ModelFile front_wheel_model(const BikeDef& def, const BikeLevel& level = kFullBike);
ModelFile rear_wheel_model(const BikeDef& def, const BikeLevel& level = kFullBike);

// Where a body's model is drawn from: the body's position in bike coordinates at rest.
Vec3 body_origin(const BikeDef& def, int body);

// A bike's colour schemes: the first is its own (the BikeDef's texture), then the others,
// written as the texture name with "-<scheme>" before ".png".
std::vector<std::string> bike_schemes();
Image bike_texture(const BikeDef& def, int scheme);
// The ".info" text of a scheme: the number plate's background and foreground colours.
std::string bike_texture_info(const BikeDef& def, int scheme);
// "@wheels.png" and its variants "wheels-<name>.png".
std::vector<std::string> wheel_schemes();
Image wheel_texture(int scheme);

// Every bike's models and textures, the wheels and their textures, into the data root.
bool write_bike_models(const std::string& out_dir, std::string& problem);

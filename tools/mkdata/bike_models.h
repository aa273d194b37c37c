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

struct BikeParts {
    ModelFile frame, fork_upper, fork_lower, swingarm, side_plates, front_plate;
};
BikeParts bike_parts(const BikeDef& def);
ModelFile front_wheel_model(const BikeDef& def);
ModelFile rear_wheel_model(const BikeDef& def);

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

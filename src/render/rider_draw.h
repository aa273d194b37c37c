#pragma once
// Drawing one rider on his bike: the bike's parts on their bodies, the skinned rider posed by the
// skeleton, his head, the number plates, then the shine of the sky on the parts that reflect.
#include <epoxy/gl.h>

#include "render/rider_look.h"
#include "render/skeleton.h"

struct Rider;
struct HeightField;

// How much of a rider is drawn: all of him, or seen from inside without his body, or with the
// first-person body (when the bike has one).
enum class RiderDrawMode { ThirdPerson, FirstPersonNoBody, FirstPersonBody };

struct RiderDrawContext {
    float camera[3] = {0, 0, 0};  // the eye, for the level of detail and the reflections
    GLuint sky_env = 0;           // the sky's environment map; 0: no reflections
    float alpha = 1;              // below 1 for a faded ghost
};

// The rider as drawing sees him after the tics; the feet are placed on a terrain when there is
// one (a dabbing foot needs the ground).
RiderFigure rider_figure(const Rider& rider, const HeightField* terrain);

// Draws the rider in the current view: the lit pass, then the environment pass. Expects the
// scene's lit state (light 0 set up, depth test on) and leaves lighting on, blending on with
// (SRC_ALPHA, ONE_MINUS_SRC_ALPHA), texturing off and the fixed pipeline current.
void draw_rider(const RiderFigure& figure, const RiderAppearance& look, RiderDrawMode mode,
                const RiderDrawContext& context);

/*
 * Turns a rider's physics bodies into a figure and draws it in two passes over the same parts.
 * draw_rider places each body once, as a CPU place for level of detail and reflections and as a GL
 * matrix. lit_pass then draws each group after select_lit_set has bound its textures and program.
 * env_pass adds the sky's reflection with additive blending, but only for groups that have a
 * reflecting part. UnitState remembers what units 1 and 2 hold, which saves rebinding and lets
 * draw_rider reset only the units it touched.
 */
#include "render/rider_draw.h"

#include "bike/rider.h"
#include "bike/rider_feet.h"
#include "render/gl_setup.h"
#include "render/model_draw.h"
#include "render/textures.h"

namespace {

// Starts every unit as unknown, so the first bind_unit call for a unit always reaches GL, and the
// final cleanup skips units that were never touched.
constexpr GLuint kUnknown = ~0u;

// The maps bound on units 1 and 2 during one rider's drawing, so they are switched only when
// they change.
struct UnitState {
    GLuint bound[3] = {kUnknown, kUnknown, kUnknown};
};

void bind_unit(UnitState& units, int unit, GLuint id) {
    if (units.bound[unit] == id) return;
    units.bound[unit] = id;
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    if (id) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, id);
        ++texture_state.texture_binds;
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    // Unit 0 is made active again because bind_texture and the base maps work on it.
    glActiveTexture(GL_TEXTURE0);
}

// A texture set for the lit pass: with shader programs, the specular map only beside a normal
// map, and the program that uses what is there.
void select_lit_set(UnitState& units, const TextureSet& set) {
    if (gl_state.shaders_in_use) {
        // For example, a set with a specular map but no normal map binds nothing on unit 2 and
        // runs Lit. The base texture on unit 0 is bound with or without shaders.
        const GLuint specular = set.normal ? set.specular : 0;
        bind_unit(units, 2, specular);
        bind_unit(units, 1, set.normal);
        use_program(specular ? NormSpecLit : set.normal ? NormLit : Lit);
    }
    bind_texture(set.base);
}

void select_env_set(UnitState& units, GLuint normal) {
    // Without shaders only the sky, which draw_rider binds on unit 0, is set up for this pass.
    if (!gl_state.shaders_in_use) return;
    bind_unit(units, 1, normal);
    use_program(normal ? NormEnv : Env);
}

struct Placed {
    ModelPlace place;
    GLfloat matrix[16];
};

// body.axes are the rotation's columns. place.rotation keeps them row-major (row r, column c at r
// * 3 + c), while matrix is column-major as GL takes it, with the position as its fourth column,
// so glMultMatrixf puts the body's frame on the stack.
Placed placed(const FigureBody& body) {
    Placed p;
    const Vec3& o = body.position;
    p.place.position[0] = float(o.x), p.place.position[1] = float(o.y), p.place.position[2] = float(o.z);
    for (int c = 0; c < 3; ++c) {
        const Vec3& a = body.axes[c];
        const float v[3] = {float(a.x), float(a.y), float(a.z)};
        for (int r = 0; r < 3; ++r) {
            p.place.rotation[r * 3 + c] = v[r];
            p.matrix[c * 4 + r] = v[r];
        }
        p.matrix[c * 4 + 3] = 0;
    }
    p.matrix[12] = p.place.position[0], p.matrix[13] = p.place.position[1], p.matrix[14] = p.place.position[2];
    p.matrix[15] = 1;
    return p;
}

using DrawFunction = void (*)(Model*, const float*, const ModelPlace&, const BonePalette*);

// Rigid parts only: no palette is passed, and a part the look did not load is skipped.
void draw_on(Model* model, const Placed& at, const float camera[3], DrawFunction draw) {
    if (!model) return;
    glPushMatrix();
    glMultMatrixf(at.matrix);
    draw(model, camera, at.place, nullptr);
    glPopMatrix();
}

bool reflects(const Model* model) { return model && model->has_environment; }

// Everything one pass draws, in order. In the environment pass a group's program is chosen
// before its first reflecting part.
struct RiderParts {
    Placed bodies[kFigureBodies];
    Placed head;
    // Null when no body is drawn; bones is computed only alongside it.
    Model* skinned_body = nullptr;
    BonePalette bones;
    bool trimmed = false;  // seen from inside while riding: the parts behind the eye are left out
};

enum { Frame, FrontWheel, RearWheel, UpperFork, LowerFork, Swingarm, RiderBody };

void lit_pass(const RiderParts& p, const RiderAppearance& look, RiderDrawMode mode, const float* camera,
              UnitState& units) {
    // Groups are drawn in a fixed order, each after its texture set is selected. The number plates
    // share one set with no normal or specular map; the front plate rides on the upper fork's body
    // and the side plates on the frame's.
    select_lit_set(units, look.bike);
    draw_on(look.frame, p.bodies[Frame], camera, draw_model);
    draw_on(look.fork_upper, p.bodies[UpperFork], camera, draw_model);
    draw_on(look.fork_lower, p.bodies[LowerFork], camera, draw_model);
    if (!p.trimmed) draw_on(look.swingarm, p.bodies[Swingarm], camera, draw_model);
    select_lit_set(units, look.wheels);
    draw_on(look.front_wheel, p.bodies[FrontWheel], camera, draw_model);
    if (!p.trimmed) draw_on(look.rear_wheel, p.bodies[RearWheel], camera, draw_model);
    if (p.skinned_body) {
        select_lit_set(units, look.rider);
        draw_model(p.skinned_body, camera, p.bodies[RiderBody].place, &p.bones);
    }
    if (mode == RiderDrawMode::ThirdPerson && look.head) {
        select_lit_set(units, look.helmet);
        draw_on(look.head, p.head, camera, draw_model);
    }
    select_lit_set(units, TextureSet{look.number_plate, 0, 0});
    draw_on(look.front_plate, p.bodies[UpperFork], camera, draw_model);
    draw_on(look.side_plates, p.bodies[Frame], camera, draw_model);
    // The rider plate is posed with the same palette as the body, so it follows him.
    if (mode == RiderDrawMode::ThirdPerson && look.rider_plate)
        draw_model(look.rider_plate, camera, p.bodies[RiderBody].place, &p.bones);
}

void env_pass(const RiderParts& p, const RiderAppearance& look, RiderDrawMode mode, const float* camera,
              UnitState& units) {
    // Seen from inside, the lower fork and the front wheel keep their lit layers only.
    const bool inside = p.trimmed;
    // A group's env program is chosen only when one of its drawn parts reflects, so a group with
    // nothing shiny causes no program switch. Seen from inside, only the frame and the upper fork
    // count.
    if (reflects(look.frame) || reflects(look.fork_upper) ||
        (!inside && (reflects(look.fork_lower) || reflects(look.swingarm)))) {
        select_env_set(units, look.bike.normal);
        draw_on(look.frame, p.bodies[Frame], camera, draw_model_env);
        draw_on(look.fork_upper, p.bodies[UpperFork], camera, draw_model_env);
        if (!inside) {
            draw_on(look.fork_lower, p.bodies[LowerFork], camera, draw_model_env);
            draw_on(look.swingarm, p.bodies[Swingarm], camera, draw_model_env);
        }
    }
    if (!inside && (reflects(look.front_wheel) || reflects(look.rear_wheel))) {
        select_env_set(units, look.wheels.normal);
        draw_on(look.front_wheel, p.bodies[FrontWheel], camera, draw_model_env);
        draw_on(look.rear_wheel, p.bodies[RearWheel], camera, draw_model_env);
    }
    if (reflects(p.skinned_body)) {
        select_env_set(units, look.rider.normal);
        draw_model_env(p.skinned_body, camera, p.bodies[RiderBody].place, &p.bones);
    }
    if (mode == RiderDrawMode::ThirdPerson && reflects(look.head)) {
        select_env_set(units, look.helmet.normal);
        draw_on(look.head, p.head, camera, draw_model_env);
    }
    const bool rider_plate = mode == RiderDrawMode::ThirdPerson && reflects(look.rider_plate);
    if (reflects(look.front_plate) || reflects(look.side_plates) || rider_plate) {
        // Plates have no normal map, so they get the plain Env program.
        select_env_set(units, 0);
        draw_on(look.front_plate, p.bodies[UpperFork], camera, draw_model_env);
        draw_on(look.side_plates, p.bodies[Frame], camera, draw_model_env);
        if (rider_plate) draw_model_env(look.rider_plate, camera, p.bodies[RiderBody].place, &p.bones);
    }
}

}  // namespace

RiderFigure rider_figure(const Rider& rider, const HeightField* terrain) {
    RiderFigure figure;
    figure.bike = rider.bike;
    for (int b = 0; b < kFigureBodies; ++b) {
        // Each axis is a column of the physics body's rotation.
        const double* r = dBodyGetRotation(rider.bodies[b]);
        figure.bodies[b].position = to_vec3(dBodyGetPosition(rider.bodies[b]));
        for (int c = 0; c < 3; ++c) figure.bodies[b].axes[c] = column(r, c);
    }
    figure.rider_velocity = to_vec3(dBodyGetLinearVel(rider.bodies[BodyRider]));
    // The terrain is passed on as given, which may be null.
    const FootPlacement feet = foot_placement(rider, terrain);
    for (int side = 0; side < 2; ++side) {
        figure.feet[side] = feet.feet[side];
        figure.leg_weights[side] = feet.weights[side];
    }
    figure.throttle = rider.controls.throttle;
    figure.down_tics = rider.down_tics;
    return figure;
}

void draw_rider(const RiderFigure& given, const RiderAppearance& look, RiderDrawMode mode,
                const RiderDrawContext& context) {
    const BikeDef& def = bike_def(given.bike);
    // A copy, so lean_for_drawing can change the pose without touching the caller's figure.
    RiderFigure figure = given;
    lean_for_drawing(figure, def);

    RiderParts parts;
    for (int b = 0; b < kFigureBodies; ++b) parts.bodies[b] = placed(figure.bodies[b]);
    // Trimmed only when seen from inside and the rider is not down: with down_tics nonzero the
    // whole bike is drawn even in first person.
    parts.trimmed = mode != RiderDrawMode::ThirdPerson && figure.down_tics == 0;
    if (mode != RiderDrawMode::FirstPersonNoBody && look.body) {
        parts.bones = rider_skeleton(figure, def);
        // FirstPersonBody falls back to the third-person body when no first-person one was loaded.
        parts.skinned_body =
            mode == RiderDrawMode::FirstPersonBody && look.first_person_body ? look.first_person_body : look.body;
    }
    if (mode == RiderDrawMode::ThirdPerson) parts.head = placed(head_pose(figure, def));

    UnitState units;
    // Lit pass.
    glEnable(GL_LIGHTING);
    // The colour's alpha, through GL_MODULATE, fades the lit, textured parts of a ghost.
    glColor4f(1, 1, 1, context.alpha);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    lit_pass(parts, look, mode, context.camera, units);

    // Environment pass: the sky added onto the shiny parts.
    if (context.sky_env && model_state.settings.reflections) {
        glDisable(GL_LIGHTING);
        // Additive blending puts the reflection on top of the lit colour already drawn.
        glBlendFunc(GL_ONE, GL_ONE);
        // Unit 2 may still hold a specular map from the lit pass, and select_env_set sets at most
        // unit 1, so unit 2 is emptied first.
        if (gl_state.shaders_in_use) bind_unit(units, 2, 0);
        bind_texture(context.sky_env);
        env_pass(parts, look, mode, context.camera, units);
        glEnable(GL_LIGHTING);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    // Only units that bind_unit touched are reset, from 2 down; each ends disabled with unit 0
    // active.
    for (int unit = 2; unit >= 1; --unit)
        if (units.bound[unit] != kUnknown) bind_unit(units, unit, 0);
    if (gl_state.shaders_in_use) use_program(Fixed);
    // Opaque white again, so a ghost's alpha does not carry into later drawing.
    glColor4f(1, 1, 1, 1);
    glDisable(GL_TEXTURE_2D);
}

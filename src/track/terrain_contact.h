#pragma once
// Where bodies meet the ground. The physics world knows nothing of the terrain: every tic the race
// asks here where each wheel (a torus) and each collision sphere touches the height field's
// triangles, and turns every touch into a contact joint that lives for one world step, with the
// grip and rolling resistance of the surface type under it.
//
// All queries use the height field's own triangles (cell_triangle), so the ground a wheel meets is
// the ground elevation_at reports. Positions that are not finite, or absurdly far beyond the field,
// touch nothing; a query never visits more than kMaxContactCellsPerSide cells along either axis.
#include <ode/ode.h>

#include "core/math.h"
#include "track/collision_shape.h"
#include "track/height_field.h"
#include "track/tile_info.h"

// A sphere spanning more cells than this is tested against the cells nearest its centre only.
inline constexpr int kMaxContactCellsPerSide = 128;

// Where contact joints go: the world and the joint group that is emptied after every step.
// Contact joints of shapes' spheres one world step may hold. A wheel's and the rider model's
// own joints are bounded by the number of riders; how many spheres touch is up to the shapes,
// and the solver's memory grows with the square of the joints that meet in one pile.
inline constexpr int kMaxStepSphereContacts = 4096;

struct ContactJoints {
    dWorldID world = nullptr;
    dJointGroupID group = nullptr;
    int* sphere_contacts = nullptr;  // this step's sphere joints so far; null: not counted
};

// A contact joint between two spheres' bodies (or a sphere and the ground), or null once the
// step holds kMaxStepSphereContacts of them: past the cap a touch is still reported but does not
// push.
dJointID create_sphere_contact(ContactJoints joints, const dContact& contact);

// One touch of the ground: touching exactly when depth > 0. The normal is a unit vector out of
// the ground (terrain queries return it repaired, never pointing down).
struct TerrainContact {
    bool touching = false;
    Vec3 point;
    Vec3 normal{0, 1, 0};
    double depth = 0;
};

// A torus wheel in the world: the rim circle of radius ring_radius round `centre` in the plane
// perpendicular to `axle` (a unit vector), and the tyre every point within tube_radius of it.
struct WheelGeometry {
    Vec3 centre;
    Vec3 axle{1, 0, 0};
    double ring_radius = 0;
    double tube_radius = 0;
};

// One wheel's contact record, kept in the Rider: the wheel body and its torus, and what the last
// probe or contact found.
struct WheelContact {
    dBodyID body = nullptr;
    Vec3 axle{1, 0, 0};  // along the axle in body coordinates; any length
    double ring_radius = 0;
    double tube_radius = 0;
    Vec3 point;      // deepest point of the tyre in the ground
    Vec3 velocity;   // of the wheel body at that point
    Vec3 normal{0, 1, 0};
    double depth = 0;  // 0 or less: no contact
    dJointFeedback feedback{};  // forces of the last contact joint
};

// A triangle of the ground, in cell_triangle's vertex order: (V1 - V0) x (V2 - V0) points up.
struct GroundTriangle {
    Vec3 v[3];
};

// A normal that points down is laid flat (or, when nearly vertical, replaced by straight up),
// then made unit length.
Vec3 repair_normal(Vec3 n);

// The point of the wheel's rim circle nearest p. A point on the axle line has no nearest rim
// point; then a fixed list of directions gives one, so the result is always on the rim.
Vec3 rim_point_nearest(const WheelGeometry& wheel, Vec3 p);

// A sphere against one triangle. The normal is not repaired.
TerrainContact sphere_triangle_contact(const GroundTriangle& tri, Vec3 centre, double radius);

// The wheel against one triangle. The probe gives up where the contact lies on the triangle's
// boundary (a neighbour will report it); the exact form measures the tyre's distance to the
// triangle's edges and corners there. The normal is unit length but not repaired.
enum class WheelQuery { Probe, Exact };
TerrainContact wheel_triangle_contact(const GroundTriangle& tri, const WheelGeometry& wheel,
                                      WheelQuery query);

// The deepest touch of a sphere on the ground.
TerrainContact sphere_terrain_contact(const HeightField& hf, Vec3 centre, double radius);

// The wheel's first touching triangle, searching from the cells under the wheel outwards: cheap,
// for readers that only need to know where the tyre is on the ground.
TerrainContact wheel_probe_contact(const HeightField& hf, const WheelGeometry& wheel);

// The wheel's deepest touch over every triangle in reach, for the contact joint.
TerrainContact wheel_deepest_contact(const HeightField& hf, const WheelGeometry& wheel);

// The torus of a wheel record from its body. False when the body's state or the record's radii
// are not usable numbers (the wheel then touches nothing).
bool wheel_geometry_of(const WheelContact& wheel, WheelGeometry& out);

// Fills the record's point, normal and depth (0 when nothing touches) from the probe; the caller
// reads the contact velocity.
bool wheel_terrain_probe(const HeightField& hf, WheelContact& wheel);

// The deepest touch of the record's wheel, without changing the record.
TerrainContact wheel_terrain_deepest(const HeightField& hf, const WheelContact& wheel);

// The tyre's contact for this tic: fills the record (depth 0 when nothing touches), creates the
// contact joint with the grip of the surface under it scaled by `grip_factor`, and pushes against
// the wheel's motion with the surface's rolling resistance.
bool wheel_terrain_contact(const HeightField& hf, ContactJoints joints, WheelContact& wheel,
                           double grip_factor);

// A body's contact spheres are the primitives of its collision shape.
// The spheres of `shape` on a body at `position` with `rotation` against the ground. With a body,
// each touching sphere gets a soft contact joint with its own friction; without one (null), it
// only answers whether any sphere touches.
bool sphere_set_terrain_contacts(const HeightField& hf, ContactJoints joints,
                                 const CollisionShape& shape, dBodyID body,
                                 const dReal* rotation, Vec3 position);

// Grip of a surface: the friction coefficient for a contact moving at `contact_speed` whose
// slip speed (the contact's speed without the wheel's spin, signed along its motion) is
// `slip_speed`, by the surface's slip function.
double surface_friction(const TileInfo& tile, double contact_speed, double slip_speed);

// The rolling-resistance force of a surface at tangential speed `speed`, for a tyre pressed in
// by the fraction t (0..1) of its tube.
double rolling_resistance(const TileInfo& tile, double speed, double t);

// Soft contact of a tyre pressed in by `depth`: stiffness and damping grow with the cube of the
// depth's fraction of the tube radius, from 1000 and 200 to 25000 and 2500.
struct SoftContact {
    double erp;
    double cfm;
};
SoftContact tyre_softness(double depth, double tube_radius);
// The same for a spring of `stiffness` and `damping` over one tic.
SoftContact soft_contact(double stiffness, double damping);

// A contact joint's point, normal (pointing into the first body attached) and depth.
void set_contact_geometry(dContact& joint, Vec3 point, Vec3 normal, double depth);

// Whether every number of a body's state (position, rotation, velocities) is finite.
bool body_state_finite(dBodyID body);

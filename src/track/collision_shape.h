#pragma once
// Collision shapes (".shp" files): a body's outline as a few spheres, each with its own friction
// and contact spring. Riders' bodies, statues and starting-gate segments use the same files, so
// shapes are loaded once per file name and shared.
#include <memory>
#include <string>
#include <vector>

// Limits that fit a body part or a starting-gate segment (the gate has 81 spheres and reaches
// under 4 ft from its centre), with room to spare. Beyond them one shape pair could ask the
// solver for tens of thousands of contacts.
inline constexpr int kMaxShapePrimitives = 128;
inline constexpr float kMaxShapeExtent = 16.0f;        // feet, centre distance plus radius
inline constexpr float kMaxShapeRadius = 8.0f;         // feet, of one sphere
inline constexpr float kMaxShapeFriction = 10.0f;      // coefficient
inline constexpr float kMaxShapeStiffness = 1000000.0f;
inline constexpr float kMaxShapeDamping = 1000000.0f;
// Contacts one pair of shapes may add in a step; the deepest are not chosen, the first found
// are kept, which is the same every run.
inline constexpr int kMaxPairContacts = 64;

struct ShapePrimitive {
    float centre[3];   // body coordinates
    float radius;
    float friction;    // coefficient
    float stiffness;   // contact spring, used where two shapes meet
    float damping;
};

struct CollisionShape {
    std::string name;
    std::vector<ShapePrimitive> primitives;
    float bounding_radius = 0;  // max over primitives of |centre| + radius
};

// Shapes by file name, for the whole run. A file that failed to load is remembered as failed
// so that it is reported once, not once per statue or rider.
struct ShapeCache {
    struct Entry {
        std::string name;
        std::unique_ptr<CollisionShape> shape;  // null: the file failed to load
    };
    std::vector<Entry> entries;
};

// The shape of a file name, loading it on first use; null when the file is missing or malformed
// (a malformed file is reported through print_message).
const CollisionShape* load_shape(ShapeCache& cache, const std::string& name);

void free_shapes(ShapeCache& cache);

/*
 * Loads collision shape files once per name into a cache. load_shape looks for an existing entry
 * first; for a new name that the data-name check accepts, it opens the file and parses it with
 * read_shape, which checks each sphere against the limits and grows the bounding radius. Every
 * name gets an entry, loaded or not, so a missing or malformed file is tried and reported only
 * once. Pointers returned by load_shape must not be used after free_shapes clears the cache.
 */
#include "track/collision_shape.h"

#include <cmath>
#include <cstdio>

#include "core/messages.h"
#include "files/stream.h"
#include "track/track_files.h"

namespace {

// Both ends are inclusive, and NaN fails both comparisons.
bool sane(float value, float low, float high) { return value >= low && value <= high; }

// A shape file: a count N, then N primitives of centre x, y, z, radius, friction, stiffness and
// damping. Every value must be finite and of a size a body part could have.
bool read_shape(Stream* stream, CollisionShape& shape) {
    int count;
    // A count outside 0..kMaxShapePrimitives refuses the whole file; a count of 0 gives an empty
    // shape with bounding radius 0.
    if (stream_scanf(stream, " %d", &count) != 1 || count < 0 || count > kMaxShapePrimitives)
        return false;
    for (int p = 0; p < count; ++p) {
        ShapePrimitive primitive;
        if (stream_scanf(stream, " %f %f %f %f %f %f %f", &primitive.centre[0],
                         &primitive.centre[1], &primitive.centre[2], &primitive.radius,
                         &primitive.friction, &primitive.stiffness, &primitive.damping) != 7)
            return false;
        // The distance from the body origin to the sphere's centre.
        float distance = std::sqrt(primitive.centre[0] * primitive.centre[0] +
                                   primitive.centre[1] * primitive.centre[1] +
                                   primitive.centre[2] * primitive.centre[2]);
        // The extent is the distance plus the radius: a centre at (3, 4, 0) with radius 2 reaches
        // 7, within 16.
        if (!sane(distance + primitive.radius, 0, kMaxShapeExtent) ||
            !sane(primitive.radius, 0, kMaxShapeRadius) ||
            !sane(primitive.friction, 0, kMaxShapeFriction) ||
            !sane(primitive.stiffness, 0, kMaxShapeStiffness) ||
            !sane(primitive.damping, 0, kMaxShapeDamping))
            return false;
        // On a later failure the primitives already added remain, but load_shape then discards the
        // whole shape.
        shape.primitives.push_back(primitive);
        // Starting from 0, so the result is the farthest reach of any sphere.
        shape.bounding_radius = std::fmax(shape.bounding_radius, distance + primitive.radius);
    }
    return true;
}

}  // namespace

const CollisionShape* load_shape(ShapeCache& cache, const std::string& name) {
    // A linear search by exact name.
    for (const ShapeCache::Entry& entry : cache.entries)
        if (entry.name == name) return entry.shape.get();

    // The entry starts with no shape and keeps none unless parsing succeeds.
    ShapeCache::Entry entry{name, nullptr};
    // Shapes are data: a path such as /dev/zero or "@../x" is never opened.
    UniqueStream stream(data_name_accepted(name, "Shape") ? stream_open(name.c_str(), "rb")
                                                          : nullptr);
    // A file that cannot be opened, or a name that is refused, leaves a null entry with no
    // message.
    if (stream) {
        auto shape = std::make_unique<CollisionShape>();
        shape->name = name;
        if (read_shape(stream.get(), *shape)) {
            entry.shape = std::move(shape);
        } else {
            char message[1024];
            // %.900s cuts a long name so that the message fits the buffer.
            snprintf(message, sizeof message, "Bad shape file '%.900s'", name.c_str());
            print_message(message);
        }
    }
    // The vector may reallocate, but each shape is owned through a unique_ptr, so its address and
    // the pointers already returned do not change.
    cache.entries.push_back(std::move(entry));
    return cache.entries.back().shape.get();
}

void free_shapes(ShapeCache& cache) { cache.entries.clear(); }

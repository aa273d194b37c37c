// Written shapes read back through the loader with every value as written.
#include "track/collision_shape_text.h"

#include <gtest/gtest.h>

#include "files/file_index.h"
#include "support/temp_dir.h"

namespace {

// The primitives cover small, large and fractional values, including a zero friction, stiffness
// and damping.
TEST(CollisionShapeText, WrittenShapesLoadBackTheSame) {
    const std::vector<ShapePrimitive> primitives = {
        {{0, 0.5f, -1.25f}, 0.5f, 1, 25000, 2500},
        {{-0.72f, -0.26f, 0.45f}, 0.15f, 0.4f, 10000, 1000},
        {{1e-6f, 12.3456789f, -0.000001f}, 0.0001f, 0, 0, 0},
    };
    // Shapes are data, loaded by "@" name from a data root.
    TempDir dir;
    setenv("QX_HOME", dir.path.c_str(), 1);
    // Clears the file index so the lookup below is not answered by one built for an earlier data
    // root.
    free_file_index();
    write_text_file(dir / "part.shp", shape_file_text(primitives));
    ShapeCache cache;
    const CollisionShape* shape = load_shape(cache, "@part.shp");
    // The environment is restored before any ASSERT, since a failing ASSERT returns at once and
    // would leave QX_HOME pointing at a removed folder.
    unsetenv("QX_HOME");
    free_file_index();
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->primitives.size(), primitives.size());
    for (size_t p = 0; p < primitives.size(); ++p) {
        const ShapePrimitive &a = primitives[p], &b = shape->primitives[p];
        // Floats are checked within text-rounding tolerances, while stiffness and damping must
        // match exactly.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.centre[c], b.centre[c], 1e-5) << p;
        EXPECT_NEAR(a.radius, b.radius, 1e-6);
        EXPECT_NEAR(a.friction, b.friction, 1e-6);
        EXPECT_EQ(a.stiffness, b.stiffness);
        EXPECT_EQ(a.damping, b.damping);
    }
    // An empty list writes only its count line.
    EXPECT_EQ(shape_file_text({}), "0\n");
}

}  // namespace

#pragma once
// Building ".jm" meshes from a few solid primitives: tubes swept along a path with a rounded
// cross-section (frame rails, pipes, bars, limbs, tanks and seats are all lofts), ellipsoids,
// flat outlines with a thickness (plates, discs), and rings swept round an axis (tyres, rims).
// Texture coordinates point into a rectangle of the part's texture (a swatch), so that one
// picture colours every piece of a model. Triangles wind counter-clockwise seen from outside.
#include <functional>
#include <vector>

#include "core/math.h"
#include "image/image.h"
#include "render/models.h"

// A rectangle of a texture in texture coordinates, u to the right and v downward from the top
// of the picture (the file stores v upward; the builder turns it).
struct Swatch {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

// One station of a loft: the centre of the cross-section, its half width along the side axis
// and its half height across it.
struct Station {
    Vec3 centre;
    double half_width, half_height;
};

struct MeshBuilder {
    ModelFileMesh mesh;
    Vec3 origin;                  // subtracted from every position: the body's place in bike coordinates
    // Skinned meshes: `bones` weights a vertex, filled by `weigh` from its rest position.
    int bones = 0;
    std::function<void(Vec3 position, float* weights)> weigh;
    // The share of their usual sides, rings and segments the primitives are built with: a
    // lower-detail model, drawn only far off, gets by with fewer.
    double detail = 1;

    int vertex(Vec3 p, Vec3 normal, Swatch s, double u, double v);
    // Turned to face the way its vertex normals point; a triangle without area is left out.
    void triangle(int a, int b, int c);
    void quad(int a, int b, int c, int d) { triangle(a, b, c), triangle(a, c, d); }
};

// A loft along the stations: a closed cross-section of `sides` points, a superellipse with
// exponent `roundness` (2 an ellipse, larger is boxier) in the plane across the path, its width
// along `side` (made square to the path). Ends are closed with fans when `caps` is set.
void loft(MeshBuilder& b, const std::vector<Station>& stations, Vec3 side, int sides, double roundness, Swatch s,
          bool caps = true);
// A round tube from a to b with the radii at each end.
void tube(MeshBuilder& b, Vec3 a, Vec3 z, double ra, double rb, int sides, Swatch s, bool caps = true);
// A tube along a path of points with one radius.
void pipe(MeshBuilder& b, const std::vector<Vec3>& path, double radius, int sides, Swatch s, Vec3 side = {1, 0, 0});
// An ellipsoid with its radii along x, y and z.
void ellipsoid(MeshBuilder& b, Vec3 centre, Vec3 radii, int rings, int segments, Swatch s);
// A box with sides along x, y and z.
void box(MeshBuilder& b, Vec3 centre, Vec3 half, Swatch s);
// A flat outline (in the plane of the unit axes `across` and `up`, which face `across` x `up`)
// made `thickness` thick about `centre`: its faces are mapped onto the swatch by their bounds;
void slab(MeshBuilder& b, Vec3 centre, Vec3 across, Vec3 up, const std::vector<double>& outline_xy,
          double thickness, Swatch face, Swatch edge);
// A cross-section (pairs of radius from the axis and offset along it, in order round the
// section) swept once round the axis `axis` through `centre`; `radial_scale(i, k)` may push
// section point k of sweep step i outward by `push(i, k)` feet (knobs of a tyre). u runs round
// the axis. The section must not touch the axis. The steps follow the builder's detail.
void lathe(MeshBuilder& b, Vec3 centre, Vec3 axis, const std::vector<double>& section, int steps, Swatch s,
           const std::function<double(int step, int point)>& push = nullptr);

// A finished mesh with a material.
ModelFileMesh finish(MeshBuilder& b, float shininess, float reflectivity = 0.0f);

// A rigid model of its meshes (JM1) and a skinned one with `bones` bones (JM2).
ModelFile rigid_model(std::vector<ModelFileMesh> meshes);
ModelFile skinned_model(std::vector<ModelFileMesh> meshes, int bones, const char* word);

// The extent of a model's positions.
struct Bounds {
    Vec3 low{1e30, 1e30, 1e30}, high{-1e30, -1e30, -1e30};
};
Bounds model_bounds(const ModelFile& model);

// A model texture cut into a grid of cells (swatches), each painted with one material.
struct Atlas {
    Image image;
    int cells = 4;  // per side
};
struct Rgb {
    int r, g, b;
};
Atlas make_atlas(int size, int cells);
// The part of cell `index` (row by row) that meshes map onto, kept away from its edges so that
// smaller mip levels do not bleed the neighbours in.
Swatch cell_swatch(const Atlas& atlas, int index);
// Fills a cell with `colour`, varied by up to `grain` per channel of fixed noise.
void paint_cell(Atlas& atlas, int index, Rgb colour, int grain, uint32_t seed);
// Paints a band across a cell: rows from `top` to `bottom` (fractions of the cell) in `colour`,
// slanted by `slant` (fraction of the cell's width per height).
void paint_band(Atlas& atlas, int index, double top, double bottom, double slant, Rgb colour);

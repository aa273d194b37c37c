/*
 * Builds model meshes by appending vertices and triangles to a MeshBuilder's mesh, then hands the
 * finished meshes to model files. Every primitive (loft and its wrappers tube and pipe, ellipsoid,
 * box, slab, lathe) pushes vertices through MeshBuilder::vertex and then joins them with quad or
 * triangle. vertex stores positions relative to the builder's origin, unit normals, UVs mapped
 * into a swatch and, when the builder has bones, per-vertex weights. finish moves the mesh out and
 * empties the builder, so one builder can build several meshes in turn. The atlas helpers lay a
 * square texture out in equal cells, paint them, and give each cell's swatch inset from its edges.
 */
#include "mesh_builder.h"

#include <algorithm>
#include <cmath>

namespace {

// `count` of a primitive's divisions at the builder's detail, never fewer than `least`.
int at_detail(const MeshBuilder& b, int count, int least) {
    // A detail of exactly 1 keeps the count as given; otherwise it is scaled and rounded, with
    // `least` as the floor. For example, 16 at detail 0.5 gives 8, and 16 at detail 0.1 with least
    // 4 rounds to 2 and is lifted to 4.
    if (b.detail == 1) return count;
    return std::max(least, int(std::lround(count * b.detail)));
}


Vec3 unit(Vec3 v) { return normalize_or(v, {0, 1, 0}); }

// Positions are read back as vertex() stored them, relative to the origin, three floats per
// vertex.
Vec3 position_of(const MeshBuilder& b, int i) {
    const float* p = &b.mesh.positions[size_t(i) * 3];
    return {p[0], p[1], p[2]};
}
Vec3 normal_of(const MeshBuilder& b, int i) {
    const float* n = &b.mesh.normals[size_t(i) * 3];
    return {n[0], n[1], n[2]};
}

// A direction square to `t`, as close to `want` as can be.
Vec3 square_to(Vec3 t, Vec3 want) {
    // Removes t's share from `want`. When `want` is nearly parallel to t, it falls back to the x
    // axis, or to y if t itself lies close to x.
    Vec3 s = want - t * dot(want, t);
    if (length(s) < 1e-6) {
        Vec3 other = std::fabs(t.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        s = other - t * dot(other, t);
    }
    return unit(s);
}

// Keeps the sign so that the superellipse in loft covers all four quadrants.
double signed_power(double x, double p) { return x < 0 ? -std::pow(-x, p) : std::pow(x, p); }

}  // namespace

int MeshBuilder::vertex(Vec3 p, Vec3 normal, Swatch s, double u, double v) {
    // Vertices are stored relative to `origin`, so callers always pass world positions.
    Vec3 q = p - origin, n = unit(normal);
    mesh.positions.insert(mesh.positions.end(), {float(q.x), float(q.y), float(q.z)});
    mesh.normals.insert(mesh.normals.end(), {float(n.x), float(n.y), float(n.z)});
    // u and v are clamped to 0..1 and mapped into the swatch, and v is flipped. For example, with
    // v0 0.25, v1 0.5 and v 0.5, top is 0.375 and the stored v is 0.625.
    const double top = s.v0 + std::clamp(v, 0.0, 1.0) * (s.v1 - s.v0);
    mesh.uvs.insert(mesh.uvs.end(), {float(s.u0 + std::clamp(u, 0.0, 1.0) * (s.u1 - s.u0)), float(1.0 - top)});
    // The weights start at zero and keep that value when no weigh callback is set. Only the first
    // `bones` entries are stored, so bones must not exceed kMaxModelBones.
    if (bones > 0) {
        float w[kMaxModelBones] = {};
        if (weigh) weigh(p, w);
        mesh.weights.insert(mesh.weights.end(), w, w + bones);
    }
    return mesh.vertex_count() - 1;
}

void MeshBuilder::triangle(int a, int b, int c) {
    Vec3 pa = position_of(*this, a), face = cross(position_of(*this, b) - pa, position_of(*this, c) - pa);
    // Drops degenerate triangles: a squared cross product under 1e-14 means twice the area is
    // below 1e-7.
    if (dot(face, face) < 1e-14) return;
    Vec3 outward = normal_of(*this, a) + normal_of(*this, b) + normal_of(*this, c);
    // Swaps two corners so the face's cross product points the same way as the summed vertex
    // normals. Callers may therefore list corners in either order.
    if (dot(face, outward) < 0) std::swap(b, c);
    mesh.triangles.insert(mesh.triangles.end(), {a, b, c});
}

void loft(MeshBuilder& b, const std::vector<Station>& stations, Vec3 side, int sides, double roundness, Swatch s,
          bool caps) {
    sides = at_detail(b, sides, 4);
    const size_t n = stations.size();
    // Fewer than two stations give no surface, so nothing is added.
    if (n < 2) return;
    std::vector<int> first(n);
    std::vector<Vec3> tangents(n), sides_at(n), ups(n);
    for (size_t i = 0; i < n; ++i) {
        // Uses a central difference between neighbouring centres, one-sided at the two ends.
        Vec3 t = stations[std::min(i + 1, n - 1)].centre - stations[i > 0 ? i - 1 : 0].centre;
        tangents[i] = unit(t);
        // Each station's side is carried over from the previous one, so the cross-section does not
        // twist along a bent path. Only the first station starts from `side`.
        sides_at[i] = square_to(tangents[i], i > 0 ? sides_at[i - 1] : side);
        ups[i] = cross(tangents[i], sides_at[i]);
    }
    // Roundness 2 gives exponent 1, a true ellipse, and larger roundness squares the section off.
    // At roundness 4 and 45 degrees, cos 0.707 becomes x 0.84.
    const double p = 2.0 / roundness;
    for (size_t i = 0; i < n; ++i) {
        const Station& st = stations[i];
        first[i] = b.mesh.vertex_count();
        // k runs to `sides` inclusive, so the seam is duplicated with u 1 and the texture wraps
        // without running backwards across it.
        for (int k = 0; k <= sides; ++k) {
            const double a = 2 * kPi * k / sides, c = std::cos(a), sn = std::sin(a);
            const double x = signed_power(c, p), y = signed_power(sn, p);
            Vec3 offset = sides_at[i] * (x * st.half_width) + ups[i] * (y * st.half_height);
            // This is the gradient of |x|^r + |y|^r in section units, divided by the half sizes.
            // At roundness 2 it reduces to the ellipse normal (x/w, y/h).
            Vec3 normal = sides_at[i] * (signed_power(x, roundness - 1) / st.half_width) +
                          ups[i] * (signed_power(y, roundness - 1) / st.half_height);
            // Where the gradient vanishes, the offset direction stands in as the normal.
            if (length(normal) < 1e-9) normal = offset;
            b.vertex(st.centre + offset, normal, s, double(k) / sides, double(i) / double(n - 1));
        }
    }
    for (size_t i = 0; i + 1 < n; ++i)
        for (int k = 0; k < sides; ++k) {
            const int a = first[i] + k, c = first[i + 1] + k;
            b.quad(a, a + 1, c + 1, c);
        }
    if (!caps) return;
    for (size_t end : {size_t(0), n - 1}) {
        const Vec3 normal = tangents[end] * (end == 0 ? -1.0 : 1.0);
        const int centre = b.vertex(stations[end].centre, normal, s, 0.5, 0.5);
        // The caps get their own ring of vertices with one flat normal, so their shading does not
        // blend with the sides. position_of is origin-relative, so the origin is added back before
        // vertex() subtracts it again.
        const int ring = b.mesh.vertex_count();
        for (int k = 0; k < sides; ++k)
            b.vertex(position_of(b, first[end] + k) + b.origin, normal, s, 0.5, 0.5);
        // Each cap is a fan from its centre; triangle() sets the winding from the normal, so both
        // ends face outward. All cap UVs sample the swatch's centre.
        for (int k = 0; k < sides; ++k) b.triangle(centre, ring + k, ring + (k + 1) % sides);
    }
}

void tube(MeshBuilder& b, Vec3 a, Vec3 z, double ra, double rb, int sides, Swatch s, bool caps) {
    Vec3 d = unit(z - a);
    // Picks a reference axis that is not nearly parallel to the tube, so square_to gets a usable
    // side.
    Vec3 side = std::fabs(d.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    loft(b, {{a, ra, ra}, {z, rb, rb}}, side, sides, 2, s, caps);
}

void pipe(MeshBuilder& b, const std::vector<Vec3>& path, double radius, int sides, Swatch s, Vec3 side) {
    std::vector<Station> stations;
    for (Vec3 p : path) stations.push_back({p, radius, radius});
    loft(b, stations, side, sides, 2, s, true);
}

void ellipsoid(MeshBuilder& b, Vec3 centre, Vec3 radii, int rings, int segments, Swatch s) {
    rings = at_detail(b, rings, 3);
    segments = at_detail(b, segments, 4);
    const int first = b.mesh.vertex_count();
    for (int i = 0; i <= rings; ++i) {
        // phi runs from the +y pole (0) to the -y pole (pi).
        const double phi = kPi * i / rings;
        for (int k = 0; k <= segments; ++k) {
            const double theta = 2 * kPi * k / segments;
            Vec3 d{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
            Vec3 p{centre.x + radii.x * d.x, centre.y + radii.y * d.y, centre.z + radii.z * d.z};
            // This is the gradient of the ellipsoid's equation, not d itself, so normals stay
            // correct when the radii differ.
            Vec3 n{d.x / radii.x, d.y / radii.y, d.z / radii.z};
            b.vertex(p, n, s, double(k) / segments, double(i) / rings);
        }
    }
    for (int i = 0; i < rings; ++i)
        for (int k = 0; k < segments; ++k) {
            // Each ring holds segments + 1 vertices because of the duplicated seam.
            const int a = first + i * (segments + 1) + k, c = a + segments + 1;
            b.quad(a, a + 1, c + 1, c);
        }
}

void box(MeshBuilder& b, Vec3 centre, Vec3 half, Swatch s) {
    for (int axis = 0; axis < 3; ++axis)
        for (int sign : {-1, 1}) {
            Vec3 n{axis == 0 ? double(sign) : 0, axis == 1 ? double(sign) : 0, axis == 2 ? double(sign) : 0};
            // u is x for the y and z faces and z for the x faces, and v = n × u. For example, the
            // +z face has u (1,0,0) and v (0,1,0).
            Vec3 u{axis == 1 ? 1.0 : axis == 2 ? 1.0 : 0, 0, axis == 0 ? 1.0 : 0};
            Vec3 v = cross(n, u);
            auto scale = [&](Vec3 d) { return Vec3{d.x * half.x, d.y * half.y, d.z * half.z}; };
            Vec3 c = centre + scale(n);
            const int a = b.vertex(c - scale(u) - scale(v), n, s, 0, 1);
            const int q = b.vertex(c + scale(u) - scale(v), n, s, 1, 1);
            const int r = b.vertex(c + scale(u) + scale(v), n, s, 1, 0);
            const int t = b.vertex(c - scale(u) + scale(v), n, s, 0, 0);
            b.quad(a, q, r, t);
        }
}

void slab(MeshBuilder& b, Vec3 centre, Vec3 across, Vec3 up, const std::vector<double>& outline_xy,
          double thickness, Swatch face, Swatch edge) {
    const size_t n = outline_xy.size() / 2;
    if (n < 3) return;
    Vec3 normal = unit(cross(across, up));
    double lo_x = 1e30, hi_x = -1e30, lo_y = 1e30, hi_y = -1e30, cx = 0, cy = 0, area = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = outline_xy[i * 2], y = outline_xy[i * 2 + 1];
        lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x), lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
        // The fan centre is the average of the outline's points, not its area centroid.
        cx += x / double(n), cy += y / double(n);
        const size_t j = (i + 1) % n;
        // Shoelace sum: positive for a counter-clockwise outline in across/up coordinates.
        area += x * outline_xy[j * 2 + 1] - outline_xy[j * 2] * y;
    }
    auto at = [&](double x, double y, double depth) { return centre + across * x + up * y + normal * depth; };
    for (int side : {1, -1}) {
        const double depth = side * thickness / 2;
        // The back face mirrors u, so the picture reads the same way from both sides.
        auto u_of = [&](double x) { double u = (x - lo_x) / (hi_x - lo_x); return side > 0 ? u : 1 - u; };
        auto v_of = [&](double y) { return (hi_y - y) / (hi_y - lo_y); };
        const int middle = b.vertex(at(cx, cy, depth), normal * side, face, u_of(cx), v_of(cy));
        const int ring = b.mesh.vertex_count();
        for (size_t i = 0; i < n; ++i) {
            const double x = outline_xy[i * 2], y = outline_xy[i * 2 + 1];
            b.vertex(at(x, y, depth), normal * side, face, u_of(x), v_of(y));
        }
        for (size_t i = 0; i < n; ++i) b.triangle(middle, ring + int(i), ring + int((i + 1) % n));
    }
    // For a counter-clockwise edge (dx, dy), the outward direction is (dy, -dx); the sign flips it
    // for clockwise outlines. This keeps the edge normals facing out either way.
    const double turn = area > 0 ? 1 : -1;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const double x0 = outline_xy[i * 2], y0 = outline_xy[i * 2 + 1], x1 = outline_xy[j * 2], y1 = outline_xy[j * 2 + 1];
        Vec3 out = unit(across * ((y1 - y0) * turn) - up * ((x1 - x0) * turn));
        const int a = b.vertex(at(x0, y0, thickness / 2), out, edge, 0, 0);
        const int c = b.vertex(at(x1, y1, thickness / 2), out, edge, 1, 0);
        const int d = b.vertex(at(x1, y1, -thickness / 2), out, edge, 1, 1);
        const int e = b.vertex(at(x0, y0, -thickness / 2), out, edge, 0, 1);
        b.quad(a, c, d, e);
    }
}

void lathe(MeshBuilder& b, Vec3 centre, Vec3 axis, const std::vector<double>& section, int steps, Swatch s,
           const std::function<double(int, int)>& push) {
    // `section` holds (radius, axial) pairs, so n is the number of pairs.
    const int n = int(section.size() / 2);
    if (n < 3) return;
    steps = at_detail(b, steps, 8);
    Vec3 a = unit(axis), e1 = square_to(a, {0, 1, 0}), e2 = cross(a, e1);
    double area = 0;
    for (int k = 0; k < n; ++k) {
        const int j = (k + 1) % n;
        area += section[size_t(k) * 2] * section[size_t(j) * 2 + 1] - section[size_t(j) * 2] * section[size_t(k) * 2 + 1];
    }
    const double turn = area > 0 ? 1 : -1;
    const int first = b.mesh.vertex_count();
    for (int i = 0; i <= steps; ++i) {
        const double phi = 2 * kPi * i / steps;
        Vec3 radial = e1 * std::cos(phi) + e2 * std::sin(phi);
        for (int k = 0; k <= n; ++k) {
            // The normal comes from the difference between the previous and next section points,
            // wrapping at both ends of the closed outline.
            const int kk = k % n, prev = (kk + n - 1) % n, next = (kk + 1) % n;
            const double dr = section[size_t(next) * 2] - section[size_t(prev) * 2];
            const double da = section[size_t(next) * 2 + 1] - section[size_t(prev) * 2 + 1];
            // i % steps gives the last column the same push as the first, so the seam closes.
            const double r = section[size_t(kk) * 2] + (push ? push(i % steps, kk) : 0.0);
            // This is perpendicular to the section's tangent (dr, da) within the radial/axis
            // plane, oriented outward by the winding sign.
            Vec3 normal = radial * (da * turn) - a * (dr * turn);
            b.vertex(centre + a * section[size_t(kk) * 2 + 1] + radial * r, normal, s, double(i) / steps,
                     double(k) / n);
        }
    }
    for (int i = 0; i < steps; ++i)
        for (int k = 0; k < n; ++k) {
            const int p = first + i * (n + 1) + k, q = p + n + 1;
            b.quad(p, p + 1, q + 1, q);
        }
}

ModelFileMesh finish(MeshBuilder& b, float shininess, float reflectivity) {
    // Resets b.mesh after the move, so the builder's next primitives start a fresh mesh.
    ModelFileMesh m = std::move(b.mesh);
    m.shininess = shininess;
    m.reflectivity = reflectivity;
    b.mesh = ModelFileMesh{};
    return m;
}

ModelFile rigid_model(std::vector<ModelFileMesh> meshes) {
    ModelFile f;
    f.version = 1;
    f.word.clear();
    f.meshes = std::move(meshes);
    return f;
}

ModelFile skinned_model(std::vector<ModelFileMesh> meshes, int bones, const char* word) {
    ModelFile f;
    f.version = 2;
    f.bone_count = bones;
    f.word = word;
    f.meshes = std::move(meshes);
    return f;
}

Bounds model_bounds(const ModelFile& model) {
    Bounds out;
    for (const ModelFileMesh& m : model.meshes)
        for (size_t i = 0; i + 2 < m.positions.size(); i += 3) {
            out.low = {std::min(out.low.x, double(m.positions[i])), std::min(out.low.y, double(m.positions[i + 1])),
                       std::min(out.low.z, double(m.positions[i + 2]))};
            out.high = {std::max(out.high.x, double(m.positions[i])), std::max(out.high.y, double(m.positions[i + 1])),
                        std::max(out.high.z, double(m.positions[i + 2]))};
        }
    return out;
}

Atlas make_atlas(int size, int cells) {
    Atlas a;
    a.cells = cells;
    a.image.width = a.image.height = size;
    a.image.channels = 3;
    // Unpainted texels stay mid-grey.
    a.image.pixels.assign(size_t(size) * size_t(size) * 3, 128);
    return a;
}

Swatch cell_swatch(const Atlas& atlas, int index) {
    // Insets each swatch by an eighth of a cell on every side. With 4 cells, index 5 spans 0.28125
    // to 0.46875 in both u and v.
    const float cell = 1.0f / float(atlas.cells), margin = cell / 8;
    const float u = float(index % atlas.cells) * cell, v = float(index / atlas.cells) * cell;
    return {u + margin, v + margin, u + cell - margin, v + cell - margin};
}

namespace {

// Mixes the bits so that neighbouring pixel indices give unrelated values.
uint32_t hash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

template <typename F>
void each_cell_pixel(Atlas& atlas, int index, F f) {
    // Integer division: the texture size should be a multiple of `cells`. x and y are passed to
    // the painter as 0..1 within the cell.
    const int size = atlas.image.width / atlas.cells;
    const int x0 = (index % atlas.cells) * size, y0 = (index / atlas.cells) * size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            f(double(x) / size, double(y) / size, &atlas.image.pixels[(size_t(y0 + y) * size_t(atlas.image.width) + size_t(x0 + x)) * 3],
              uint32_t(y * size + x));
}

uint8_t channel(int v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

void paint_cell(Atlas& atlas, int index, Rgb colour, int grain, uint32_t seed) {
    each_cell_pixel(atlas, index, [&](double, double, uint8_t* p, uint32_t i) {
        // d is uniform over -grain..grain, so grain 3 takes the hash modulo 7, minus 3. The same
        // seed always gives the same pattern.
        const int d = grain > 0 ? int(hash32(i * 2654435761U + seed) % uint32_t(2 * grain + 1)) - grain : 0;
        p[0] = channel(colour.r + d), p[1] = channel(colour.g + d), p[2] = channel(colour.b + d);
    });
}

void paint_band(Atlas& atlas, int index, double top, double bottom, double slant, Rgb colour) {
    each_cell_pixel(atlas, index, [&](double x, double y, uint8_t* p, uint32_t) {
        // Slant tilts the band about the cell's middle. With slant 0.2, at x = 1 the band covers y
        // from top - 0.1 to bottom - 0.1.
        const double shifted = y + (x - 0.5) * slant;
        if (shifted >= top && shifted < bottom) p[0] = channel(colour.r), p[1] = channel(colour.g), p[2] = channel(colour.b);
    });
}

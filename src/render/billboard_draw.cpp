/*
 * Orders and draws the billboard pass. order_billboards keeps the visible billboards in front of
 * the camera and radix-sorts them farthest first; batch_by_texture then moves same-texture
 * billboards next to each other where they do not cover each other on screen. draw_billboards
 * walks that order and opens one GL_QUADS run per texture change. Both functions build the same
 * horizontal right vector from the camera matrix's third column: span_of uses it for the overlap
 * test and the drawing uses it for the quad edges.
 */
#include "render/billboard_draw.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include "render/depth_sort.h"
#include "render/textures.h"

namespace {

// A billboard's base edge in the horizontal plane, as its two ends along the camera's right
// vector, taken relative to the camera so that cross products compare their directions from it.
struct Span {
    float left[2], right[2];  // (x, z) relative to the camera
};

// Half the width is aspect × height / 2. For example, aspect 0.5 and height 4 give a quad 2 wide
// whose ends lie 1 either side of the centre.
Span span_of(const Billboard& b, const float camera[3], const float right[2]) {
    const float half = b.aspect * b.height / 2;
    const float cx = b.x - camera[0], cz = b.z - camera[2];
    return {{cx - half * right[0], cz - half * right[1]}, {cx + half * right[0], cz + half * right[1]}};
}

// The sign tells on which side of direction a, seen from above, direction b lies.
float cross(const float a[2], const float b[2]) { return a[0] * b[1] - a[1] * b[0]; }

// Whether the two billboards cover each other as seen from the camera.
bool overlap(const Span& h, const Span& i) { return cross(i.right, h.left) < 0 && cross(h.right, i.left) < 0; }

// For each place w, finds the first billboard within the next lookahead - 1 places that shares w's
// texture. If it is not already next and overlaps none of the billboards between, it is rotated to
// place w + 1 and those billboards shift one place later. Example: [A t1, B t2, C t1], with C
// clear of B, becomes [A, C, B].
void batch_by_texture(std::vector<int>& order, const BillboardTable& table, const float camera[3],
                      const float right[2], int lookahead) {
    const size_t n = order.size();
    auto texture = [&](size_t place) { return table.billboards[size_t(order[place])].texture; };
    auto span = [&](size_t place) { return span_of(table.billboards[size_t(order[place])], camera, right); };
    for (size_t w = 0; w + 1 < n; ++w) {
        size_t found = 0;
        for (size_t x = 1; x < size_t(lookahead) && w + x < n; ++x)
            if (texture(w + x) == texture(w)) {
                found = x;
                break;
            }
        // found is 0 when there is no match and 1 when the match is already adjacent; either way
        // nothing moves.
        if (found <= 1) continue;
        const Span h = span(w + found);
        bool blocked = false;
        // Only the moved billboard is tested against the ones it jumps over; those keep their
        // relative order.
        for (size_t i = w + 1; i < w + found && !blocked; ++i) blocked = overlap(h, span(i));
        if (!blocked) std::rotate(order.begin() + long(w + 1), order.begin() + long(w + found),
                                  order.begin() + long(w + found + 1));
    }
}

}  // namespace

bool order_billboards(BillboardPass& pass, BillboardTable& table, const float camera[3],
                      const float matrix[9], int lookahead) {
    pass.order.clear();
    // Depth is measured along this backward axis, so points ahead of the camera get smaller keys
    // than the camera, and ascending keys put the farthest first.
    const double z[3] = {matrix[2], matrix[5], matrix[8]};
    // The horizontal right vector (z_z, -z_x) has zero length when the camera looks straight up or
    // down.
    float right[2] = {float(z[2]), float(-z[0])};
    const float horizontal = std::sqrt(right[0] * right[0] + right[1] * right[1]);
    if (!(horizontal > 1e-6f)) return false;
    right[0] /= horizontal;
    right[1] /= horizontal;
    const int32_t camera_key = depth_key(z[0] * camera[0] + z[1] * camera[1] + z[2] * camera[2]);
    for (size_t i = 0; i < table.billboards.size(); ++i) {
        Billboard& b = table.billboards[i];
        // A billboard with no texture or a fully transparent colour is left out, and its sort key
        // is not rewritten.
        if (b.texture == 0 || b.colour[3] == 0) continue;
        double depth = z[0] * b.x + z[1] * b.y + z[2] * b.z;
        // A roost particle is sorted by its middle rather than its foot.
        if (i < size_t(kRoostBillboards)) depth += double(b.aspect) * b.height;
        b.sort_key = depth_key(depth);
        // Only keys below the camera's are kept, so a billboard level with the camera or behind it
        // is skipped.
        if (b.sort_key < camera_key) pass.order.push_back(int(i));
    }
    radix_sort_by_key(pass.order, pass.scratch,
                      [&table](int index) { return table.billboards[size_t(index)].sort_key; });
    if (lookahead > 1) batch_by_texture(pass.order, table, camera, right, lookahead);
    return true;
}

void draw_billboards(BillboardPass& pass, BillboardTable& table, const float camera[3],
                     const float matrix[9], int lookahead) {
    pass.drawn = pass.texture_changes = 0;
    if (!order_billboards(pass, table, camera, matrix, lookahead) || pass.order.empty()) return;
    // This is the same right vector as in order_billboards, now with y = 0; that function's true
    // result already showed its length is non-zero.
    const float horizontal = std::sqrt(matrix[8] * matrix[8] + matrix[2] * matrix[2]);
    const float right[3] = {matrix[8] / horizontal, 0, -matrix[2] / horizontal};
    // Culling is switched off so that a quad shows whichever way its winding faces; the earlier
    // culling state is restored at the end.
    const bool culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Blended quads do not write depth, so a quad drawn earlier cannot hide a later one; the
    // farthest-first order does the layering.
    glDepthMask(GL_FALSE);
    TextureId current = 0;
    bool open = false;
    for (int index : pass.order) {
        const Billboard& b = table.billboards[size_t(index)];
        // A texture cannot be bound between glBegin and glEnd, so each texture change closes the
        // running batch and opens a new one.
        if (b.texture != current || !open) {
            if (open) glEnd();
            // Bound unconditionally: the ground binds its textures behind the cache's back.
            glBindTexture(GL_TEXTURE_2D, b.texture);
            // Keeps the texture cache's record in step with this bind and counts it.
            texture_state.bound = b.texture;
            ++texture_state.texture_binds;
            ++pass.texture_changes;
            current = b.texture;
            glBegin(GL_QUADS);
            open = true;
        }
        const float half = b.aspect * b.height / 2;
        const float ax = half * right[0], az = half * right[2];
        glColor4ub(b.colour[0], b.colour[1], b.colour[2], b.colour[3]);
        // The foot at b.y takes texture row t = 1 and the top at b.y + height takes t = 0.
        glTexCoord2f(0, 1);
        glVertex3f(b.x - ax, b.y, b.z - az);
        glTexCoord2f(1, 1);
        glVertex3f(b.x + ax, b.y, b.z + az);
        glTexCoord2f(1, 0);
        glVertex3f(b.x + ax, b.y + b.height, b.z + az);
        glTexCoord2f(0, 0);
        glVertex3f(b.x - ax, b.y + b.height, b.z - az);
        ++pass.drawn;
    }
    if (open) glEnd();
    // Depth writes and culling are restored; blending and texturing are switched off whatever they
    // were before.
    glDepthMask(GL_TRUE);
    if (culling) glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

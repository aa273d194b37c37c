#pragma once
// The scene's billboard pass: every billboard in front of the camera, farthest first, turned to
// face the viewer about the vertical. The order is a byte-wise radix sort on integer depth keys;
// within a short look-ahead window billboards sharing a texture are pulled together (unless that
// would draw one over another it is behind on screen), so that they go out in one batch with
// one texture bind. The roost quads (the table's first entries) are drawn by the same pass.
#include <cstdint>
#include <vector>

#include "track/billboards.h"

struct BillboardPass {
    std::vector<int> order, scratch;  // kept from frame to frame for their storage
    int drawn = 0, texture_changes = 0;
};

// Fills pass.order with the billboards to draw, farthest first and batched by texture within
// `lookahead` places (no batching at 1 or below). Writes each candidate's sort key. False (an
// empty order) when the camera looks straight up or down: then there is no upright to turn to.
// `matrix` is the camera's (row-major; its third column is the backward axis).
bool order_billboards(BillboardPass& pass, BillboardTable& table, const float camera[3],
                      const float matrix[9], int lookahead);

// Orders and draws the billboards with the current model-view; counts what was drawn and the
// texture binds in pass.drawn and pass.texture_changes.
void draw_billboards(BillboardPass& pass, BillboardTable& table, const float camera[3],
                     const float matrix[9], int lookahead);

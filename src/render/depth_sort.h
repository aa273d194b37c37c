#pragma once
// Back-to-front orders for what is drawn blended over the world (billboards, log labels): an
// integer depth key per item along the camera's backward axis, and a stable byte-wise radix sort
// on those keys, linear in the number of items.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// floor(depth × 1024 + 2^24): with the offset, keys of all points within 16384 ft of the origin
// are positive. Far outside any track (or not a number) the key saturates rather than wrapping.
inline int32_t depth_key(double depth) {
    const double key = std::floor(depth * 1024.0 + 16777216.0);
    if (!(key > double(INT32_MIN))) return INT32_MIN;
    if (key >= double(INT32_MAX)) return INT32_MAX;
    return int32_t(key);
}

// Sorts the indices in `order` by key_of(index), ascending (farthest first); stable, least
// significant byte first in four passes of 256 buckets. The sign bit is flipped so negative keys
// sort first. `scratch` is working storage kept by the caller.
template <typename KeyOf>
void radix_sort_by_key(std::vector<int>& order, std::vector<int>& scratch, KeyOf key_of) {
    scratch.resize(order.size());
    for (int shift = 0; shift < 32; shift += 8) {
        size_t counts[257] = {};
        auto byte_of = [&](int index) { return ((uint32_t(key_of(index)) ^ 0x80000000u) >> shift) & 0xffu; };
        for (int index : order) ++counts[byte_of(index) + 1];
        for (int b = 0; b < 256; ++b) counts[b + 1] += counts[b];
        for (int index : order) scratch[counts[byte_of(index)]++] = index;
        order.swap(scratch);
    }
}

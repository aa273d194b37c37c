#pragma once
// Little-endian packing of unsigned fields, the byte order of every binary record Tarvex writes
// (demos, rider snapshots, erosion packets, archives, heights).
#include <cstdint>

inline void put_u16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put_u24(uint8_t* p, uint32_t v) {
    put_u16(p, v);
    p[2] = uint8_t(v >> 16);
}
inline void put_u32(uint8_t* p, uint32_t v) {
    put_u24(p, v);
    p[3] = uint8_t(v >> 24);
}
inline uint32_t get_u16(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8; }
inline uint32_t get_u24(const uint8_t* p) { return get_u16(p) | uint32_t(p[2]) << 16; }
inline uint32_t get_u32(const uint8_t* p) { return get_u24(p) | uint32_t(p[3]) << 24; }

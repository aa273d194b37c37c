#pragma once
// Typed text as the game's character controls: the window system hands over UTF-8, the game
// takes character codes 0..255 (Latin-1).
#include <cstddef>

// Decodes at most `length` bytes of `utf8` (stopping at a zero byte) into `codes`, at most
// `capacity` of them, and returns how many were written. Characters above 255, control
// characters (which arrive as keys instead) and malformed UTF-8 (stray continuation bytes,
// truncated, overlong or surrogate sequences) are dropped; decoding goes on at the next byte.
int decode_typed_text(const char* utf8, size_t length, int* codes, int capacity);

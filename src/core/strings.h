#pragma once
// Interned names: shared, never-freed copies, so records can hold a name by pointer and compare
// names by pointer after interning.
const char* intern_string(const char* text);

#pragma once
// The script interpreter wrapper: one Duktape heap with a capped allocator, every call into the
// script protected and given a budget of processor time, and the last error kept as text. It knows nothing of
// what the script is for; its user hands it the natives and the subject they act on.
//
// Duktape reports errors with longjmp: a native function may not hold any C++ object with a
// destructor across a Duktape call that can throw (every push can, when the heap is full).
#include <cstddef>
#include <cstdint>
#include <random>

#include "duktape.h"

inline constexpr size_t kScriptErrorSize = 1024;  // the last error: at most 1023 characters
inline constexpr size_t kScriptPathPart = 1023;   // the longest component of a dotted path

struct ScriptSetup {
    size_t heap_limit = 16u << 20;  // bytes the heap may hold at once
    uint32_t seed = 0;              // Math.random's generator
    void* subject = nullptr;        // what the natives act on (script_subject)
};

struct ScriptContext {
    duk_context* duk = nullptr;
    void* subject = nullptr;
    size_t heap_used = 0;
    size_t heap_limit = 0;
    int64_t deadline_us = 0;  // the running call stops past this (thread processor time, µs)
    bool timed_out = false;   // the last call ran out of time
    std::mt19937 random;
    char last_error[kScriptErrorSize] = {};
};

// A native function of a namespace object: its name, code and fixed argument count.
struct ScriptNative {
    const char* name;
    duk_c_function function;
    int arguments;
};

// A new context, or null when the heap cannot be made.
ScriptContext* create_script_context(const ScriptSetup& setup);
// Destroys the heap (finalizers get one call's budget) and the context. Null is fine.
void destroy_script_context(ScriptContext* context);

// The context a native function runs in, and its subject (null while the heap is destroyed).
ScriptContext& script_context_of(duk_context* duk);
void* script_subject(duk_context* duk);

// Creates the global object `name` holding the natives.
void script_add_natives(ScriptContext& context, const char* name, const ScriptNative* natives,
                        size_t count);

// Evaluates source text within `budget_ms`. False with the error in last_error on a syntax or
// run-time error, a heap that is full or a budget that ran out.
bool script_eval(ScriptContext& context, const char* source, size_t length, const char* file_name,
                 int budget_ms);

// Walks the dotted path from the global object and calls the function there with the arguments
// as strings, within `budget_ms`; its result as a number. last_error is empty after a call that
// worked; on failure the result is NaN and last_error says why ("can't find ...", "... is not a
// function", or what the script threw).
double call_script(ScriptContext& context, const char* path, const char* const* arguments,
                   int count, int budget_ms);

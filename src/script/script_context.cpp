/*
 * Runs one Duktape heap whose allocator counts every block against the context's heap_limit, and
 * wraps each entry into script in duk_safe_call after start_budget has set a deadline in thread
 * processor time. The interpreter's interrupt check reads that deadline through
 * tarvex_script_timed_out. The ScriptContext is the heap's user data, so the allocators, the
 * timeout check, the random source and the natives all reach it by the udata pointer or by
 * script_context_of. Each entry point leaves one result from its protected call and pops it before
 * returning, and a thrown value becomes text in last_error through store_error.
 */
#include "script/script_context.h"

#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

namespace {

// Each block carries its size in front, so the cap can count what is freed.
constexpr size_t kHeader = alignof(std::max_align_t);

// The calling thread's processor time: a busy machine that leaves the script waiting does not
// eat into its budget.
int64_t now_us() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Reads the size that capped_alloc or capped_realloc wrote into the header just before the pointer
// handed to Duktape, so it holds only for pointers from those two.
size_t block_size(void* block) {
    size_t size;
    memcpy(&size, static_cast<char*>(block) - kHeader, sizeof size);
    return size;
}

// Compares against the room left rather than adding to heap_used, so the sum cannot overflow;
// heap_used never passes heap_limit, so the subtraction cannot wrap. Example: a 16 MiB limit with
// 100 bytes left refuses 200 bytes. The header keeps the requested size, so a free subtracts
// exactly what was added.
void* capped_alloc(void* udata, duk_size_t size) {
    ScriptContext& context = *static_cast<ScriptContext*>(udata);
    if (size > context.heap_limit - context.heap_used) return nullptr;
    char* block = static_cast<char*>(malloc(kHeader + size));
    if (!block) return nullptr;
    memcpy(block, &size, sizeof size);
    context.heap_used += size;
    return block + kHeader;
}

// Null is ignored. Otherwise the recorded size comes off heap_used, and the block goes back to
// malloc together with its header.
void capped_free(void* udata, void* pointer) {
    if (!pointer) return;
    ScriptContext& context = *static_cast<ScriptContext*>(udata);
    context.heap_used -= block_size(pointer);
    free(static_cast<char*>(pointer) - kHeader);
}

// Null acts as an allocation and zero as a free. Only growth is checked against the room left, so
// shrinking never fails on the count. When realloc fails, the old block and heap_used stay as they
// were. Example: a 100-byte block grown to 300 needs 200 bytes of room, and heap_used then rises
// by 200.
void* capped_realloc(void* udata, void* pointer, duk_size_t size) {
    if (!pointer) return capped_alloc(udata, size);
    if (size == 0) {
        capped_free(udata, pointer);
        return nullptr;
    }
    ScriptContext& context = *static_cast<ScriptContext*>(udata);
    const size_t old_size = block_size(pointer);
    if (size > old_size && size - old_size > context.heap_limit - context.heap_used) return nullptr;
    char* block = static_cast<char*>(realloc(static_cast<char*>(pointer) - kHeader, kHeader + size));
    if (!block) return nullptr;
    memcpy(block, &size, sizeof size);
    // Subtracting the old size first cannot underflow, because heap_used already includes it.
    context.heap_used = context.heap_used - old_size + size;
    return block + kHeader;
}

// Reached only by an error outside every protected call, which this wrapper never makes.
void fatal_error(void*, const char* message) {
    log_printf("Fatal script interpreter error: %s\n", message ? message : "");
    fprintf(stderr, "Fatal script interpreter error: %s\n", message ? message : "");
    abort();
}

// Every entry point calls this first. It is also the only place that clears timed_out once the
// deadline has set it.
void start_budget(ScriptContext& context, int budget_ms) {
    context.deadline_us = now_us() + int64_t(budget_ms) * 1000;
    context.timed_out = false;
}

// The error on the top of the stack, as text, into last_error. Reading the text of a thrown
// value may run script code (its toString), so that has a protected call and a budget too.
duk_ret_t error_text_unsafe(duk_context* duk, void*) {
    duk_safe_to_string(duk, -1);
    return 1;
}

// start_budget clears timed_out, so the flag is saved and restored around the 10 ms given to the
// toString call, and the caller still sees whether the failed call ran out of time. The safe call
// takes the error as its one argument and leaves one value, so the caller's single pop still
// balances the stack. The text is cut to fit last_error.
void store_error(ScriptContext& context) {
    const bool timed_out = context.timed_out;
    start_budget(context, 10);
    const char* text = "unknown error";
    if (duk_safe_call(context.duk, error_text_unsafe, nullptr, 1, 1) == DUK_EXEC_SUCCESS &&
        duk_is_string(context.duk, -1))
        text = duk_get_string(context.duk, -1);
    snprintf(context.last_error, sizeof context.last_error, "%s", text);
    context.timed_out = timed_out;
}

void set_error(ScriptContext& context, const char* format, const char* path) {
    snprintf(context.last_error, sizeof context.last_error, format, path);
}

}  // namespace

// The flag is sticky: once the deadline passes, every later check returns true until the next
// start_budget, so a script that catches the timeout error is stopped again at the next check.
extern "C" duk_bool_t tarvex_script_timed_out(void* udata) {
    ScriptContext& context = *static_cast<ScriptContext*>(udata);
    if (now_us() > context.deadline_us) context.timed_out = true;
    return context.timed_out;
}

extern "C" double tarvex_script_random(void* udata) {
    // 53 random bits: every double in [0, 1) that the spacing allows.
    std::mt19937& random = static_cast<ScriptContext*>(udata)->random;
    // Each draw gives 32 bits. Shifting by 5 and 6 keeps 27 and 26 of them, so high times 2^26
    // plus low is a 53-bit integer, divided by 2^53. The largest result, (2^53 − 1) / 2^53, stays
    // below 1.
    const uint64_t high = random() >> 5, low = random() >> 6;
    return double(high * 67108864 + low) / 9007199254740992.0;
}

// heap_limit and the deadline are set before duk_create_heap, which already allocates through
// capped_alloc. The context is the user data for the three allocators and fatal_error. On failure
// the context is deleted and null returned.
ScriptContext* create_script_context(const ScriptSetup& setup) {
    ScriptContext* context = new ScriptContext;
    context->subject = setup.subject;
    context->heap_limit = setup.heap_limit;
    context->random.seed(setup.seed);
    start_budget(*context, 1000);
    context->duk = duk_create_heap(capped_alloc, capped_realloc, capped_free, context, fatal_error);
    if (!context->duk) {
        delete context;
        return nullptr;
    }
    return context;
}

// The context is deleted only after the heap, because the heap's callbacks use it until the heap
// is gone.
void destroy_script_context(ScriptContext* context) {
    if (!context) return;
    // Finalizers run as the heap goes: one that loops is stopped like any call, and natives
    // find no subject to act on.
    context->subject = nullptr;
    start_budget(*context, 100);
    duk_destroy_heap(context->duk);
    delete context;
}

// Recovers the user data given to duk_create_heap, so it holds only for heaps this file created.
ScriptContext& script_context_of(duk_context* duk) {
    duk_memory_functions functions;
    duk_get_memory_functions(duk, &functions);
    return *static_cast<ScriptContext*>(functions.udata);
}

void* script_subject(duk_context* duk) { return script_context_of(duk).subject; }

namespace {

struct NativesCall {
    const char* name;
    const ScriptNative* natives;
    size_t count;
};

// Runs inside duk_safe_call, so a push that throws on a full heap lands in the protected call. A
// repeated native name overwrites the earlier one on the object, and an existing global of the
// same name is replaced.
duk_ret_t add_natives_unsafe(duk_context* duk, void* udata) {
    const NativesCall& call = *static_cast<const NativesCall*>(udata);
    duk_push_object(duk);
    for (size_t i = 0; i < call.count; ++i) {
        duk_push_c_function(duk, call.natives[i].function, call.natives[i].arguments);
        duk_put_prop_string(duk, -2, call.natives[i].name);
    }
    duk_put_global_string(duk, call.name);
    return 0;
}

struct EvalCall {
    const char* source;
    size_t length;
    const char* file_name;
};

// Compiled as eval code, so the value of the last statement is the single result.
duk_ret_t eval_unsafe(duk_context* duk, void* udata) {
    const EvalCall& call = *static_cast<const EvalCall*>(udata);
    duk_push_lstring(duk, call.source, call.length);
    duk_push_string(duk, call.file_name);
    duk_compile(duk, DUK_COMPILE_EVAL);
    duk_call(duk, 0);
    return 1;
}

struct PathCall {
    const char* path;
    const char* const* arguments;
    int count;
    bool path_fault;  // the path was at fault, with last_error already set
};

// Returning 0 makes the protected call succeed with undefined. Only the path_fault flag tells
// call_script that the value means nothing.
duk_ret_t path_fault(PathCall& call, duk_context* duk, const char* format) {
    set_error(script_context_of(duk), format, call.path);
    call.path_fault = true;
    return 0;
}

// While walking, the stack holds [holder value]. The holder is dropped only when another part
// follows, so the last one stays to serve as `this`. For "a.b.f": the global gives a, a gives b, b
// gives f, and f is called with this = b.
duk_ret_t call_unsafe(duk_context* duk, void* udata) {
    PathCall& call = *static_cast<PathCall*>(udata);
    duk_push_global_object(duk);  // [holder]
    for (const char* part = call.path;;) {
        const char* dot = strchr(part, '.');
        const size_t length = dot ? size_t(dot - part) : strlen(part);
        if (length > kScriptPathPart || !duk_is_object(duk, -1) ||
            !duk_get_prop_lstring(duk, -1, part, length))
            return path_fault(call, duk, "can't find %.800s");
        if (!dot) break;  // [holder value]
        duk_remove(duk, -2);
        part = dot + 1;
    }
    if (!duk_is_function(duk, -1)) return path_fault(call, duk, "%.800s is not a function");
    duk_swap(duk, -1, -2);  // [function holder]: the holder is `this`
    for (int i = 0; i < call.count; ++i) duk_push_string(duk, call.arguments[i]);
    duk_call_method(duk, call.count);
    // duk_to_number may run the result's valueOf, so the conversion stays inside the protected
    // call and its budget. For example "3" gives 3 and undefined gives NaN.
    duk_push_number(duk, duk_to_number(duk, -1));
    return 1;
}

}  // namespace

// The protected call leaves exactly one value whether add_natives_unsafe returned or threw, so one
// pop restores the stack.
void script_add_natives(ScriptContext& context, const char* name, const ScriptNative* natives,
                        size_t count) {
    NativesCall call{name, natives, count};
    start_budget(context, 1000);
    if (duk_safe_call(context.duk, add_natives_unsafe, &call, 0, 1) != DUK_EXEC_SUCCESS)
        store_error(context);
    duk_pop(context.duk);
}

bool script_eval(ScriptContext& context, const char* source, size_t length, const char* file_name,
                 int budget_ms) {
    EvalCall call{source, length, file_name};
    start_budget(context, budget_ms);
    const bool ok = duk_safe_call(context.duk, eval_unsafe, &call, 0, 1) == DUK_EXEC_SUCCESS;
    if (!ok) store_error(context);
    duk_pop(context.duk);
    return ok;
}

// last_error is cleared first so a success leaves it empty. A path fault fills it through
// set_error and keeps the NaN, and a thrown error, a timeout included, goes through store_error.
double call_script(ScriptContext& context, const char* path, const char* const* arguments,
                   int count, int budget_ms) {
    PathCall call{path, arguments, count, false};
    start_budget(context, budget_ms);
    context.last_error[0] = '\0';
    double result = NAN;
    if (duk_safe_call(context.duk, call_unsafe, &call, 0, 1) == DUK_EXEC_SUCCESS) {
        if (!call.path_fault) result = duk_get_number(context.duk, -1);
    } else {
        store_error(context);
    }
    duk_pop(context.duk);
    return result;
}

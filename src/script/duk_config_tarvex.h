/* Tarvex's adjustments to Duktape's configuration, read at the end of duk_config.h. */
#if !defined(DUK_CONFIG_TARVEX_H_INCLUDED)
#define DUK_CONFIG_TARVEX_H_INCLUDED

#if defined(__cplusplus)
extern "C" {
#endif
/* Both get the heap's user data: the ScriptContext. */
duk_bool_t tarvex_script_timed_out(void *udata);
double tarvex_script_random(void *udata);
#if defined(__cplusplus)
}
#endif

/* Every so many bytecode instructions the interpreter asks whether the call's time is up. */
#undef DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_INTERRUPT_COUNTER
#undef DUK_USE_EXEC_TIMEOUT_CHECK
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) tarvex_script_timed_out((udata))

/* Math.random comes from the context's generator, seeded by the race, so a scripted track
 * replays identically. */
#undef DUK_USE_GET_RANDOM_DOUBLE
#define DUK_USE_GET_RANDOM_DOUBLE(udata) tarvex_script_random((udata))

/* No clock: Date sees the epoch in UTC and performance.now() is always 0. */
#undef DUK_USE_DATE_GET_NOW
#define DUK_USE_DATE_GET_NOW(ctx) 0.0
#undef DUK_USE_GET_MONOTONIC_TIME
#define DUK_USE_GET_MONOTONIC_TIME(ctx) 0.0
#undef DUK_USE_DATE_GET_LOCAL_TZOFFSET
#define DUK_USE_DATE_GET_LOCAL_TZOFFSET(d) 0

/* Recursion that runs on the C stack stops well before the stack does, even with the larger
 * frames of a sanitizer build. Script-to-script calls do not use the C stack. */
#undef DUK_USE_NATIVE_CALL_RECLIMIT
#define DUK_USE_NATIVE_CALL_RECLIMIT 200
#undef DUK_USE_COMPILER_RECLIMIT
#define DUK_USE_COMPILER_RECLIMIT 500
#undef DUK_USE_REGEXP_COMPILER_RECLIMIT
#define DUK_USE_REGEXP_COMPILER_RECLIMIT 1000
#undef DUK_USE_REGEXP_EXECUTOR_RECLIMIT
#define DUK_USE_REGEXP_EXECUTOR_RECLIMIT 1000
#undef DUK_USE_JSON_DEC_RECLIMIT
#define DUK_USE_JSON_DEC_RECLIMIT 200
#undef DUK_USE_JSON_ENC_RECLIMIT
#define DUK_USE_JSON_ENC_RECLIMIT 200
#undef DUK_USE_CBOR_DEC_RECLIMIT
#define DUK_USE_CBOR_DEC_RECLIMIT 200
#undef DUK_USE_CBOR_ENC_RECLIMIT
#define DUK_USE_CBOR_ENC_RECLIMIT 200

#endif

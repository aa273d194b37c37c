// The interpreter wrapper: calls by dotted path, errors kept as text, and scripts that never end,
// never stop allocating or never stop recursing, each stopped within its budget while the
// context stays usable.
#include "script/script_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The interpreter looks at the clock every 1024 instructions, and a built-in runs to its end in
// between: allow for that, and for the slower built-ins of a sanitizer build.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kCheckSlackMs = 5000;
#else
constexpr double kCheckSlackMs = 1000;
#endif

// Each test gets a fresh context with a heap limit of 4u << 20 = 4194304 bytes and random seed 7.
// The seed test compares other contexts against this seed.
class Script : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptSetup setup;
        setup.heap_limit = 4u << 20;
        setup.seed = 7;
        context = create_script_context(setup);
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override { destroy_script_context(context); }

    // The source is passed with its explicit length and the name "test.js", and gets a 200 ms
    // budget unless told otherwise.
    bool eval(const std::string& source, int budget_ms = 200) {
        return script_eval(*context, source.data(), source.size(), "test.js", budget_ms);
    }
    // Arguments go in as C strings and the result comes back as a double. Faults give NaN and set
    // last_error.
    double call(const char* path, std::initializer_list<const char*> arguments = {},
                int budget_ms = 200) {
        return call_script(*context, path, arguments.begin(), int(arguments.size()), budget_ms);
    }
    std::string error() const { return context->last_error; }

    ScriptContext* context = nullptr;
};

TEST_F(Script, CallsWalkTheDottedPathAndPassStrings) {
    ASSERT_TRUE(eval("var a = {b: {sum: function (x, y) { return typeof x + typeof y == "
                     "'stringstring' ? Number(x) + Number(y) + this.bias : -1; }, bias: 0.5}};"
                     "function seven() { return '7'; } var notfun = 3;"))
        << error();
    // Both arguments are strings, so sum returns 2 + 40 + 0.5. The 0.5 comes from `this.bias`,
    // which proves a.b is `this`.
    EXPECT_EQ(call("a.b.sum", {"2", "40"}), 42.5) << "the holder is `this`, arguments are text";
    EXPECT_EQ(call("seven"), 7.0) << "the result becomes a number";

    struct Fault {
        const char* path;
        const char* error;
    } faults[] = {
        {"a.c.sum", "can't find a.c.sum"},
        {"nothing", "can't find nothing"},
        {"a.b.sum.x.y", "can't find a.b.sum.x.y"},
        {"notfun", "notfun is not a function"},
        {"a.b", "a.b is not a function"},
        {"", "can't find "},
    };
    for (const Fault& fault : faults) {
        EXPECT_TRUE(std::isnan(call(fault.path))) << fault.path;
        EXPECT_EQ(error(), fault.error);
    }
    const std::string long_part(1024, 'x');
    // "can't find " plus 1024 characters is longer than the 1023 kept, so only the start of the
    // message is compared.
    EXPECT_TRUE(std::isnan(call(long_part.c_str())));
    EXPECT_EQ(error().substr(0, 12), "can't find x");

    // A thrown error is caught and its text kept, cut to 1023 characters.
    ASSERT_TRUE(eval("function fail(n) { throw new Error(new Array(Number(n) + 1).join('e')); }"));
    EXPECT_TRUE(std::isnan(call("fail", {"5"})));
    EXPECT_EQ(error(), "Error: eeeee");
    call("fail", {"5000"});
    // 5000 letters are cut to kScriptErrorSize - 1 characters.
    EXPECT_EQ(error().size(), kScriptErrorSize - 1);
    // A thrown object whose text cannot be made is still an error.
    ASSERT_TRUE(eval("function odd() { throw {toString: function () { throw 1; }}; }"));
    EXPECT_TRUE(std::isnan(call("odd")));
    EXPECT_FALSE(error().empty());

    // A syntax error fails at eval time, and its message names SyntaxError.
    EXPECT_FALSE(eval("var = ;"));
    EXPECT_NE(error().find("SyntaxError"), std::string::npos) << error();
    EXPECT_EQ(call("seven"), 7.0) << "the context goes on after every failure";
}

TEST_F(Script, RunawayScriptsAreStoppedWithinTheirBudget) {
    ASSERT_TRUE(eval(
        "function spin() { for (;;) {} }"
        "function spin_caught() { for (;;) { try { for (;;) {} } catch (e) {} } }"
        "function grab() { var h = []; for (;;) h.push({n: h.length, s: 'x' + h.length}); }"
        "function slow_natives() { for (;;) new Array(1000).join('x'); }"
        "function dive(n) { return dive(n + 1) + 1; }"
        "function deep_native() { return [1, 2].map(deep_native); }"
        "function ok() { return 1; }"));
    constexpr int kBudgetMs = 50;
    // spin_caught shows that the timeout cannot be caught by try. slow_natives spends most of its
    // time inside built-ins between clock checks. grab gets 2000 ms so that the 4 MiB heap fills
    // before time runs out. Both recursion cases are matched only on the "RangeError" prefix.
    struct Runaway {
        const char* function;
        const char* error;
        int budget_ms;
    } runaways[] = {
        {"spin", "RangeError: execution timeout", kBudgetMs},
        {"spin_caught", "RangeError: execution timeout", kBudgetMs},  // catching does not help
        {"slow_natives", "RangeError: execution timeout", kBudgetMs},
        {"grab", "Error: alloc failed", 2000},  // time enough to fill the heap
        {"dive", "RangeError", kBudgetMs},
        {"deep_native", "RangeError", kBudgetMs},
    };
    for (const Runaway& runaway : runaways) {
        const auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(std::isnan(call(runaway.function, {}, runaway.budget_ms))) << runaway.function;
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - began).count();
        EXPECT_EQ(error().substr(0, strlen(runaway.error)), runaway.error) << runaway.function;
        // Wall time is measured around the call itself, and it must end within its budget plus the
        // slack for the clock checks.
        EXPECT_LT(ms, runaway.budget_ms + kCheckSlackMs) << runaway.function;
        // Even after grab, the heap used stays within the context's limit.
        EXPECT_LE(context->heap_used, context->heap_limit);
        EXPECT_EQ(call("ok"), 1.0) << "after " << runaway.function;
    }
    // A top-level loop while loading is stopped the same way.
    EXPECT_FALSE(eval("while (true) {}", kBudgetMs));
    EXPECT_EQ(error(), "RangeError: execution timeout");
}

TEST_F(Script, NoClockAndARandomGeneratorOfItsOwnSeed) {
    ASSERT_TRUE(eval("function now() { return Date.now() + new Date().getTime() + "
                     "new Date(2000, 0, 1).getTimezoneOffset() + performance.now(); }"
                     "function r() { return Math.random(); }"));
    // The call returns a number rather than NaN, so Date and performance exist in the context.
    // Their readings must add up to exactly 0.
    EXPECT_EQ(call("now"), 0.0);

    double draws[3];
    for (double& draw : draws) {
        draw = call("r");
        EXPECT_TRUE(draw >= 0 && draw < 1);
    }
    EXPECT_NE(draws[0], draws[1]);
    // Another context with the same seed draws the same numbers, one with another seed not.
    for (uint32_t seed : {7u, 8u}) {
        ScriptSetup setup;
        setup.seed = seed;
        ScriptContext* other = create_script_context(setup);
        ASSERT_NE(other, nullptr);
        const char* source = "function r() { return Math.random(); }";
        ASSERT_TRUE(script_eval(*other, source, strlen(source), "r.js", 100));
        for (double draw : draws) {
            const double again = call_script(*other, "r", nullptr, 0, 100);
            if (seed == 7) EXPECT_EQ(again, draw);
            else EXPECT_NE(again, draw);
        }
        destroy_script_context(other);
    }
}

TEST(ScriptHeap, ALoopingFinalizerDoesNotHoldUpTheHeapsEnd) {
    ScriptContext* context = create_script_context(ScriptSetup{});
    ASSERT_NE(context, nullptr);
    // Duktape.fin attaches a finalizer that never returns. Destroying the context must still
    // finish within 5 seconds.
    const char* source = "var o = {}; Duktape.fin(o, function () { for (;;) {} });";
    ASSERT_TRUE(script_eval(*context, source, strlen(source), "fin.js", 100)) << context->last_error;
    const auto began = std::chrono::steady_clock::now();
    destroy_script_context(context);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}

}  // namespace

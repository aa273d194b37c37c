/*
 * Reads integer and yes/no settings from a bracketed options text. The text is either one the
 * caller passes or the VELK_OPTIONS environment variable, which is fetched once and cached until
 * options_reset clears it. Each lookup finds "[name:" and parses what follows. A missing setting
 * gives the caller's default, and so does an unparseable value, after a log line.
 */
#include "platform/options.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/log.h"

namespace {

// An empty optional means not read yet. An unset variable is cached as an empty text, so the
// environment is not consulted again until options_reset.
std::optional<std::string> g_options_text;  // VELK_OPTIONS, read on first use

const std::string& options_text() {
    if (!g_options_text) {
        const char* env = getenv("VELK_OPTIONS");
        g_options_text = env ? env : "";
    }
    return *g_options_text;
}

// The text after "[name:" or null when the setting is absent.
const char* find_value(const char* text, const char* name) {
    std::string key = "[";
    // At most 60 characters of the name go into the key, so a longer name is matched by its first
    // 60 only.
    key.append(name, strnlen(name, 60));
    key += ":";
    // The first occurrence wins: in "[dsnd:no][dsnd:yes]" the value read starts at "no]".
    const char* at = strstr(text, key.c_str());
    return at ? at + key.size() : nullptr;
}

}  // namespace

int option_bool_in(const char* text, const char* name, int default_value) {
    const char* value = find_value(text, name);
    if (!value) return default_value;
    // The closing bracket is part of each match, so the word must be the whole value:
    // "[threaded:yesno]" is unrecognised.
    if (strncmp(value, "yes]", 4) == 0 || strncmp(value, "on]", 3) == 0) return 1;
    if (strncmp(value, "no]", 3) == 0 || strncmp(value, "off]", 4) == 0) return 0;
    log_printf("unrecognized setting for %s\n", name);
    return default_value;
}

int option_int_in(const char* text, const char* name, int default_value) {
    const char* value = find_value(text, name);
    if (!value) return default_value;
    if (*value < '0' || *value > '9') {
        log_printf("unrecognized setting for %s\n", name);
        return default_value;
    }
    long long result = 0;
    // Digits stop at the first non-digit, so "[sound-rate:44100]" gives 44100 and "[x:12ab]" gives
    // 12.
    for (; *value >= '0' && *value <= '9'; ++value) {
        // Saturate rather than overflow on absurdly long numbers.
        if (result < 1000000000LL) result = result * 10 + (*value - '0');
    }
    // Once result reaches 10^9 further digits are skipped, so the largest possible value is
    // 9,999,999,999, which is clamped to 2147483647 here.
    return result > 2147483647LL ? 2147483647 : int(result);
}

int option_bool(const char* name, int default_value) {
    return option_bool_in(options_text().c_str(), name, default_value);
}

int option_int(const char* name, int default_value) {
    return option_int_in(options_text().c_str(), name, default_value);
}

int platform_option_default(const char* name) {
    for (const auto& option : kPlatformOptions)
        if (strcmp(option.name, name) == 0) return option.default_value;
    return 0;
}

void options_reset() { g_options_text.reset(); }

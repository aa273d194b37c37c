#include "core/strings.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {
// Never freed: records across the program keep these pointers for the life of the process.
std::vector<std::unique_ptr<char[]>> g_string_pool;
}  // namespace

const char* intern_string(const char* text) {
    for (const auto& entry : g_string_pool)
        if (strcmp(entry.get(), text) == 0) return entry.get();
    size_t length = strlen(text);
    auto copy = std::make_unique<char[]>(length + 1);
    memcpy(copy.get(), text, length + 1);
    g_string_pool.push_back(std::move(copy));
    return g_string_pool.back().get();
}

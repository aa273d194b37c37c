/*
 * Holds what start-up found and picks the demo files out of the indexed names.
 */
#include "config/game_content.h"

#include <strings.h>

GameContent game_content;

std::vector<DemoEntry> find_demos(const char* const* names) {
    constexpr const char kDirectory[] = "demos/";
    constexpr const char kExtension[] = ".qxdemo";
    const size_t directory_length = sizeof kDirectory - 1, extension_length = sizeof kExtension - 1;
    std::vector<DemoEntry> demos;
    for (; *names; ++names) {
        std::string name = *names;
        // Indexed names compare without case.
        if (name.size() < directory_length + extension_length ||
            strncasecmp(name.c_str(), kDirectory, directory_length) != 0 ||
            strcasecmp(name.c_str() + name.size() - extension_length, kExtension) != 0)
            continue;
        std::string shown = name.substr(0, name.size() - extension_length);
        // The prefix check guarantees a slash, so slash + 1 stays inside the text.
        size_t slash = shown.rfind('/');
        demos.push_back(DemoEntry{name, shown.substr(slash + 1)});
    }
    return demos;
}

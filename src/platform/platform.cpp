/*
 * The back-end-independent half of the platform. Window, frame, clock, event and axis calls are
 * forwarded through the PlatformBackend table, while control and axis naming is resolved here. A
 * control name first passes through the alias list. It is then tried by exact and then loose match
 * over the special names, the back end's name for each scan code and the built-in key names. After
 * that come "0x.." scan codes and last "<device>.key[n]" or "<device> button n". Resolving a
 * device button or opening an axis marks that device active, which back ends check before queuing
 * its button events.
 */
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/key_names.h"
#include "platform/log.h"

namespace {

struct SpecialName {
    const char* name;
    ControlId control;
};
// Fixed names for controls that are neither keys nor device buttons; control_name checks these
// first so they read back through resolve_control.
constexpr SpecialName kSpecialNames[] = {
    {"Close", kControlClose},
    {"Mouse Left", kControlMouseLeft},
    {"Mouse Middle", kControlMouseMiddle},
    {"Mouse Right", kControlMouseRight},
};

// One level only: the target text is not looked up again. A name with no alias comes back
// unchanged.
const char* find_alias(const Platform& platform, const char* name) {
    for (const InputAlias& a : platform.aliases)
        if (a.alias == name) return a.name.c_str();
    return name;
}

// Index into platform.devices by exact name, or -1 when absent.
int find_device(const Platform& platform, const char* name) {
    for (size_t i = 0; i < platform.devices.size(); ++i)
        if (platform.devices[i].name == name) return int(i);
    return -1;
}

// Reads "<device><separator><index><closing>" where the device name is at most 63 characters,
// e.g. "Joystick1.key[3]" or "Joystick1 button 3". The whole name must be used.
bool parse_device_item(const char* name, const char* dotted, const char* spaced, std::string* device,
                       int* index) {
    char device_name[64];
    int consumed = -1;
    // %63[^.] takes everything up to the first dot, bounded to fit device_name, and %n records how
    // far sscanf got so trailing text is refused: "Joystick1.key[3]" gives "Joystick1", 3 and
    // consumed 16.
    std::string format = std::string("%63[^.].") + dotted + "[%d]%n";
    if (sscanf(name, format.c_str(), device_name, index, &consumed) == 2 && consumed >= 0 &&
        name[consumed] == '\0') {
        *device = device_name;
        return true;
    }
    // %n is only stored when the format matched that far, so consumed is reset to tell a fresh
    // result from the first attempt's.
    consumed = -1;
    // %63s stops at white space, so in the spaced form the device part has no spaces: "Joystick1
    // button 3" gives "Joystick1" and 3.
    format = std::string("%63s ") + spaced + " %d%n";
    if (sscanf(name, format.c_str(), device_name, index, &consumed) == 2 && consumed >= 0 &&
        name[consumed] == '\0') {
        *device = device_name;
        return true;
    }
    return false;
}

ControlId resolve_hex_scan_code(const char* name) {
    // Anything not starting with "0x", or a bare "0x", is refused; hex digits may be either case.
    if (strncmp(name, "0x", 2) != 0 || name[2] == '\0') return kNoControl;
    int value = 0;
    for (const char* p = name + 2; *p; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9') digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
        else return kNoControl;
        value = value * 16 + digit;
        // Checked after every digit, so the value never grows past kMaxScanCode: "0x1f"
        // accumulates 1, then 31.
        if (value > kMaxScanCode) return kNoControl;
    }
    return key_control(value);
}

// One pass over the three name lists with the given comparison.
template <typename Compare>
ControlId resolve_in_lists(Platform& platform, const char* name, Compare same) {
    for (const SpecialName& special : kSpecialNames)
        if (same(special.name, name)) return special.control;
    // The back end is asked about every scan code on each resolve; its names are checked before
    // the built-in table, so an operating system name wins for the same text.
    for (int scan = 0; scan <= kMaxScanCode; ++scan) {
        const char* os_name = platform.backend->os_key_name(platform, scan);
        if (os_name && same(os_name, name)) return key_control(scan);
    }
    for (const KeyName& key : kBuiltinKeyNames)
        if (same(key.name, name)) return key_control(key.scan_code);
    return kNoControl;
}

}  // namespace

void platform_init(Platform& platform, const PlatformBackend* backend, void* state) {
    // The record is reset first, so devices, aliases and events from an earlier init are dropped
    // without calling the earlier back end's destroy.
    platform = Platform{};
    platform.backend = backend;
    platform.state = state;
    InputDevice cursor;
    cursor.name = "cursor";
    cursor.axis_count = 2;
    // The cursor becomes device index 0; it has no buttons and keeps id 0.
    add_input_device(platform, cursor);
    add_alias(platform, "cursor-left", "Mouse Left");
    add_alias(platform, "cursor-middle", "Mouse Middle");
    add_alias(platform, "cursor-right", "Mouse Right");
    add_alias(platform, "cursor-x", "cursor.axis[0]");
    add_alias(platform, "cursor-y", "cursor.axis[1]");
}

void platform_destroy(Platform& platform) {
    // A record that was never initialised has no back end and is just cleared.
    if (platform.backend) platform.backend->destroy(platform);
    platform = Platform{};
}

bool platform_open_window(Platform& platform, const WindowRequest& request) {
    return platform.backend->open_window(platform, request);
}

void platform_close_window(Platform& platform) { platform.backend->close_window(platform); }

bool platform_window_ready(Platform& platform) { return platform.backend->window_ready(platform); }

bool platform_begin_frame(Platform& platform, FrameSize* size) {
    return platform.backend->begin_frame(platform, size);
}

bool platform_end_frame(Platform& platform) { return platform.backend->end_frame(platform); }

void platform_set_video_mode(Platform& platform, int width, int height, bool full_screen) {
    platform.backend->set_video_mode(platform, width, height, full_screen);
}

const std::vector<DisplayMode>& platform_display_modes(const Platform& platform) {
    return platform.display_modes;
}

double platform_now(Platform& platform) { return platform.backend->now(platform); }

void platform_sleep(Platform& platform, double seconds) {
    // Zero or negative durations return at once without reaching the back end.
    if (seconds > 0) platform.backend->sleep(platform, seconds);
}

// Pump first so fresh input is queued; if the queue is still empty, a second pump gives the back
// end one more chance before false is returned.
bool platform_next_event(Platform& platform, InputEvent* event) {
    platform.backend->pump_events(platform);
    if (event_queue_pop(platform.events, event)) return true;
    platform.backend->pump_events(platform);
    return event_queue_pop(platform.events, event);
}

bool platform_next_event_before(Platform& platform, double time, InputEvent* event) {
    platform.backend->pump_events(platform);
    if (event_queue_pop_until(platform.events, time, event)) return true;
    platform.backend->pump_events(platform);
    return event_queue_pop_until(platform.events, time, event);
}

void platform_drain_events(Platform& platform) {
    InputEvent ignored;
    // Each call pumps the back end too, so this ends only once a pump brings nothing new.
    while (platform_next_event(platform, &ignored)) {
    }
}

bool platform_queue_event(Platform& platform, const InputEvent& event) {
    return event_queue_push(platform.events, event);
}

ControlId resolve_control(Platform& platform, const char* name) {
    // Exact matches are tried over all three lists before any loose match, so an exact built-in
    // name beats a loose match on an operating system name.
    name = find_alias(platform, name);
    ControlId control =
        resolve_in_lists(platform, name, [](const char* a, const char* b) { return strcmp(a, b) == 0; });
    if (control != kNoControl) return control;
    control = resolve_in_lists(platform, name, key_names_match_loosely);
    if (control != kNoControl) return control;
    control = resolve_hex_scan_code(name);
    if (control != kNoControl) return control;

    std::string device_name;
    int button = -1;
    if (!parse_device_item(name, "key", "button", &device_name, &button)) return kNoControl;
    int device = find_device(platform, device_name.c_str());
    // The button must also stay under kMaxNamedButtons, the same limit control_name applies when
    // it turns an id back into "<device> button n".
    if (device < 0 || button < 0 || button >= kMaxNamedButtons) return kNoControl;
    InputDevice& d = platform.devices[size_t(device)];
    if (button >= d.button_count) return kNoControl;
    // Marking the device active makes the back end start queuing its button events.
    d.active = true;
    return d.id + button;
}

std::string control_name(Platform& platform, ControlId control) {
    for (const SpecialName& special : kSpecialNames)
        if (special.control == control) return special.name;
    if (is_key_control(control)) {
        // Key controls are kKeyControlBase plus the scan code, matching key_control.
        int scan = control - kKeyControlBase;
        if (const char* os_name = platform.backend->os_key_name(platform, scan)) return os_name;
        if (const char* builtin = builtin_key_name(scan)) return builtin;
        char hex[16];
        // Neither name list knows the code, so it goes out in the "0x" form resolve_hex_scan_code
        // reads back: scan 200 gives "0xc8".
        snprintf(hex, sizeof hex, "0x%x", unsigned(scan));
        return hex;
    }
    for (const InputDevice& d : platform.devices) {
        // Devices with id 0, such as the cursor, never name a control; the kMaxNamedButtons bound
        // matches resolve_control.
        if (d.id != 0 && control >= d.id && control < d.id + d.button_count &&
            control - d.id < kMaxNamedButtons) {
            char text[1100];
            // %.1000s bounds the name so the text always fits the 1100-byte buffer.
            snprintf(text, sizeof text, "%.1000s button %d", d.name.c_str(), int(control - d.id));
            return text;
        }
    }
    return std::string();
}

bool add_alias(Platform& platform, const char* alias, const char* name) {
    // Aliases match by exact text; the first one added keeps its target.
    for (const InputAlias& a : platform.aliases) {
        if (a.alias == alias) {
            log_printf("Second alias for '%s' ('%s') ignored\n", alias, name);
            return false;
        }
    }
    platform.aliases.push_back(InputAlias{alias, name});
    return true;
}

bool open_axis(Platform& platform, const char* name, AxisHandle* axis) {
    name = find_alias(platform, name);
    std::string device_name;
    int index = -1;
    // Both forms use "axis", so "cursor.axis[0]" and "cursor axis 0" are the same axis.
    if (!parse_device_item(name, "axis", "axis", &device_name, &index)) return false;
    int device = find_device(platform, device_name.c_str());
    if (device < 0 || index < 0) return false;
    InputDevice& d = platform.devices[size_t(device)];
    if (index >= d.axis_count) return false;
    // Each successful open counts one handle; close_axis must run once per handle before the
    // device goes inactive again.
    ++d.open_count;
    d.active = true;
    *axis = AxisHandle{device, index};
    return true;
}

int read_axis(Platform& platform, AxisHandle axis) {
    // Only the device index is checked here; the axis number is left to the back end.
    if (axis.device < 0 || axis.device >= int(platform.devices.size())) return 0;
    return platform.backend->read_axis(platform, axis);
}

void close_axis(Platform& platform, AxisHandle* axis) {
    if (axis->device >= 0 && axis->device < int(platform.devices.size())) {
        InputDevice& d = platform.devices[size_t(axis->device)];
        // The handle is emptied either way, so a second close of the same handle finds device -1
        // and does nothing.
        if (d.open_count > 0 && --d.open_count == 0) d.active = false;
    }
    *axis = AxisHandle{};
}

void add_input_device(Platform& platform, const InputDevice& device) {
    platform.devices.push_back(device);
    // Relative devices are stored, but their axes are left out of axis_names, which lists absolute
    // axes only.
    if (device.relative) return;
    for (int i = 0; i < device.axis_count; ++i) {
        char text[256];
        snprintf(text, sizeof text, "%.200s axis %d", device.name.c_str(), i);
        bool known = false;
        // A text already listed is not added a second time.
        for (const std::string& n : platform.axis_names) known = known || n == text;
        if (!known) platform.axis_names.push_back(text);
    }
}

std::string unique_device_name(const Platform& platform, const char* product) {
    // Room for a "#NN" suffix within the 63 characters a name may have when it is resolved.
    constexpr size_t kMaxBaseLength = 58;
    std::string base;
    // Characters up to space, DEL and dots are dropped, and copying stops at 58 kept characters:
    // "Game Pad.v2" becomes "GamePadv2".
    for (const char* p = product ? product : ""; *p && base.size() < kMaxBaseLength; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c == 0x7F || c == '.') continue;
        base += char(c);
    }
    if (base.empty()) base = "Device";
    std::string name = base;
    // When "GamePadv2" is taken, the next tries are "GamePadv2#2", "GamePadv2#3" and so on, each
    // built from the base rather than the previous try.
    for (int n = 2; find_device(platform, name.c_str()) >= 0; ++n) name = base + "#" + std::to_string(n);
    return name;
}

ControlId new_device_id(const Platform& platform, const std::string& name) {
    // A checksum of the name: bytes at even positions summed in 16 bits, odd ones in 8 bits. For
    // "ab", even is 97 and odd is 98, giving slot (97 + 256*98) & 0x7FFF = 25185.
    uint16_t even = 0;
    uint8_t odd = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (i % 2 == 0) even = uint16_t(even + c);
        else odd = uint8_t(odd + c);
    }
    int slot = (even + 256 * odd) & 0x7FFF;
    auto taken = [&platform](int s) {
        for (const InputDevice& d : platform.devices)
            if (d.id == s * kDeviceIdStep) return true;
        return false;
    };
    // 32767 slots and far fewer devices, so a free one is always found.
    for (int tries = 0; tries < 0x8000 && (slot == 0 || taken(slot)); ++tries) slot = (slot + 1) & 0x7FFF;
    return slot * kDeviceIdStep;
}

bool display_depth_accepted(int bits) {
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

bool add_display_mode(std::vector<DisplayMode>& modes, DisplayMode mode) {
    // Non-positive sizes and depths other than 8, 15, 16, 24 and 32 are refused, as are exact
    // repeats; the same size at another depth is kept.
    if (mode.width <= 0 || mode.height <= 0 || !display_depth_accepted(mode.bits)) return false;
    for (const DisplayMode& m : modes)
        if (m.width == mode.width && m.height == mode.height && m.bits == mode.bits) return false;
    modes.push_back(mode);
    return true;
}

FrameSize choose_full_screen_size(const std::vector<DisplayMode>& modes, FrameSize desktop, int width,
                                  int height) {
    if (width <= 0 || height <= 0) return desktop;
    const DisplayMode* best = nullptr;
    for (const DisplayMode& m : modes) {
        if (m.width < width || m.height < height) continue;
        // Among modes that fit, the smallest width + height wins, and strict < keeps the first on
        // ties. For 800x600, a listed 1024x768 (sum 1792) is not beaten by 1280x720 (sum 2000).
        if (!best || m.width + m.height < best->width + best->height) best = &m;
    }
    return best ? FrameSize{best->width, best->height} : desktop;
}

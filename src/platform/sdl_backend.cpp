/*
 * Implements the PlatformBackend table on SDL: an OpenGL window, display modes, keyboard, mouse
 * and joystick input, axis reads, and SIGINT/SIGTERM turned into Close. SdlState sits behind
 * Platform::state, and its devices vector runs index for index with Platform::devices, starting
 * with the cursor from platform_init. platform_init_sdl starts SDL video, then joysticks and the
 * controller database when they start, and installs the signal handlers. Opening a window builds
 * the mode list, creates the window, runs the device roll call and only then makes the GL context.
 * Each pump feeds SDL's events through handle_event, which stamps them on the platform clock and
 * queues them; device buttons reach the queue only while their device is active.
 */
#include "platform/sdl_backend.h"

#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/options.h"
#include "platform/sdl_keys.h"
#include "platform/typed_text.h"

namespace {

// Caps on one joystick's contribution: axes and buttons past these are left out of the device, and
// sticks past kMaxJoysticks are refused.
constexpr int kMaxAxes = 100;
constexpr int kMaxButtons = 500;
constexpr int kMaxJoysticks = 32;
constexpr int kHatButtons = 4;  // up, right, down, left
// Each wheel notch adds this much to the mouse's third axis.
constexpr int kWheelNotch = 120;

// Set by SIGINT and SIGTERM, turned into one Close press by the next pump. A lock-free atomic is
// safe to store from a signal handler.
std::atomic<bool> g_close_signal{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_close_signal(int) { g_close_signal.store(true); }

enum class DeviceKind { Cursor, Mouse, Joystick };

// The back end's side of one entry in Platform::devices (same index).
struct SdlDevice {
    DeviceKind kind = DeviceKind::Cursor;
    SDL_Joystick* joystick = nullptr;  // null while pulled out
    // -1 while pulled out; find_instance only matches entries whose joystick handle is open.
    SDL_JoystickID instance = -1;
    SDL_JoystickGUID guid{};
    std::string product;  // SDL's name, to know the stick again when it comes back
    int sdl_axes = 0;     // what the connected stick has, which may exceed what is used
    int sdl_buttons = 0;
    int sdl_hats = 0;
    std::vector<uint8_t> held;   // button states, so a pulled-out stick releases what it held
    std::vector<int64_t> motion;  // relative axes: motion since the last read
};

struct SdlState {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool minimised = false;
    double last_stamp = 0;       // events are stamped in the order SDL delivers them
    bool joysticks = false;      // SDL's joystick support started
    bool controllers = false;    // and its game-controller database
    bool devices_on = false;     // the roll call ran and devices may come and go
    bool mouse_aliases = false;  // the aliases defined after the first roll call
    int joystick_aliases = 0;    // "joystick-a-..." and "joystick-b-..." defined so far
    // 640x480 until build_mode_list reads the desktop mode.
    FrameSize desktop{640, 480};
    std::vector<SdlDevice> devices;
    // The handlers in place before platform_init_sdl, put back by sdl_destroy.
    struct sigaction old_int {};
    struct sigaction old_term {};
};

// Valid only for a platform set up by platform_init_sdl.
SdlState& state_of(Platform& platform) { return *static_cast<SdlState*>(platform.state); }

// An SDL event's stamp on the platform clock. SDL stamps in milliseconds since it started; the
// age of the event is what carries over, and it is never later than now.
double event_stamp(uint32_t sdl_timestamp) {
    // Only the event's age carries over. If SDL's tick reads 5000 and the event 4980, the stamp is
    // the platform clock's now minus 20 ms; ages past a minute count as 0.
    int64_t now = clock_now_ms();
    uint32_t age = SDL_GetTicks() - sdl_timestamp;  // unsigned: right across the 49-day wrap
    if (age > 60000) age = 0;                        // from the future, or nonsense
    int64_t ms = std::max<int64_t>(0, now - int64_t(age));
    // Split into whole seconds and the remainder times 1000: 12345 ms becomes {12, 345000}.
    return clock_seconds(ClockTime{ms / 1000, int32_t(ms % 1000) * 1000});
}

double now_seconds() { return clock_seconds(clock_now()); }

void queue(Platform& platform, ControlId control, bool pressed, double stamp) {
    // The result of platform_queue_event is not checked, so an event that meets a full queue is
    // lost.
    platform_queue_event(platform, InputEvent{control, pressed, stamp});
}

// ---- display modes -------------------------------------------------------------------------

void log_mode(const char* what, const SDL_DisplayMode& mode, bool kept) {
    log_printf("%s %dx%dx%d@%dhz%s\n", what, mode.w, mode.h, int(SDL_BITSPERPIXEL(mode.format)),
               mode.refresh_rate, kept ? "" : " (ignored)");
}

void build_mode_list(Platform& platform, SdlState& s) {
    // Rebuilt on every window open. The desktop mode goes in first, so it leads the list and a
    // later duplicate of it is refused.
    platform.display_modes.clear();
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        // Updated only when the read succeeds; otherwise the earlier size, 640x480 at first,
        // stays.
        s.desktop = FrameSize{desktop.w, desktop.h};
        bool kept = add_display_mode(platform.display_modes,
                                     DisplayMode{desktop.w, desktop.h, int(SDL_BITSPERPIXEL(desktop.format))});
        log_mode("Registry mode is", desktop, kept);
    } else {
        log_printf("Can't read the desktop mode: %s\n", SDL_GetError());
    }
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        bool kept = add_display_mode(platform.display_modes,
                                     DisplayMode{mode.w, mode.h, int(SDL_BITSPERPIXEL(mode.format))});
        log_mode("Found mode", mode, kept);
    }
}

// Full screen at the size chosen for a request: the desktop's own size keeps the desktop's mode
// (nothing to switch back on leaving), any other size switches the display.
bool enter_full_screen(Platform& platform, SdlState& s, int width, int height) {
    // The same choice sdl_open_window makes, so a later switch lands on the size an opening
    // request would.
    FrameSize size = choose_full_screen_size(platform.display_modes, s.desktop, width, height);
    log_printf("Full screen %dx%d\n", size.width, size.height);
    if (size.width == s.desktop.width && size.height == s.desktop.height)
        return SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    // Only width and height are set; format and refresh rate are left for
    // SDL_GetClosestDisplayMode to fill in.
    SDL_DisplayMode wanted{0, size.width, size.height, 0, nullptr};
    SDL_DisplayMode closest;
    // A failed display lookup, which is negative, falls back to display 0.
    int display = std::max(0, SDL_GetWindowDisplayIndex(s.window));
    if (!SDL_GetClosestDisplayMode(display, &wanted, &closest) || SDL_SetWindowDisplayMode(s.window, &closest) != 0)
        return false;
    return SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN) == 0;
}

void enter_window(SdlState& s, int width, int height) {
    // Any non-positive side means the desktop's size, as in sdl_open_window.
    if (width <= 0 || height <= 0) {
        width = s.desktop.width;
        height = s.desktop.height;
    }
    log_printf("Windowed %dx%d\n", width, height);
    // Full screen is left before resizing, so the new size applies to the window, which is then
    // centred.
    SDL_SetWindowFullscreen(s.window, 0);
    SDL_SetWindowResizable(s.window, SDL_TRUE);
    SDL_SetWindowSize(s.window, width, height);
    SDL_SetWindowPosition(s.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

// ---- input devices -------------------------------------------------------------------------

void add_device(Platform& platform, SdlState& s, const InputDevice& info, SdlDevice device) {
    // The held states and motion accumulators are sized from the InputDevice counts, so indexes
    // checked against those counts stay in range.
    device.held.assign(size_t(info.button_count), 0);
    if (info.relative) device.motion.assign(size_t(info.axis_count), 0);
    add_input_device(platform, info);
    // Pushed right after add_input_device, so both device vectors give the same index to the same
    // device.
    s.devices.push_back(std::move(device));
}

int find_instance(const SdlState& s, SDL_JoystickID instance) {
    for (size_t i = 0; i < s.devices.size(); ++i)
        if (s.devices[i].kind == DeviceKind::Joystick && s.devices[i].joystick && s.devices[i].instance == instance)
            return int(i);
    return -1;
}

// A button of a device went down or up: remembered always, queued while the device is active
// (the game resolved one of its buttons or reads one of its axes).
void device_button(Platform& platform, SdlState& s, int index, int button, bool pressed, double stamp) {
    SdlDevice& d = s.devices[size_t(index)];
    const InputDevice& info = platform.devices[size_t(index)];
    if (button < 0 || button >= info.button_count) return;
    // Repeats of the current state are dropped, so a hat held up sends one press, and releasing
    // something not held sends nothing.
    if (d.held[size_t(button)] == uint8_t(pressed)) return;
    d.held[size_t(button)] = uint8_t(pressed);
    // Inactive devices still track state, so activating one later does not replay old presses.
    if (info.active) queue(platform, info.id + button, pressed, stamp);
}

void release_held_buttons(Platform& platform, SdlState& s, int index) {
    // These releases share one stamp taken now, since no SDL event carries them.
    double stamp = now_seconds();
    for (size_t b = 0; b < s.devices[size_t(index)].held.size(); ++b)
        device_button(platform, s, index, int(b), false, stamp);
}

void define_joystick_aliases(Platform& platform, SdlState& s, const std::string& name) {
    // Only the first two joysticks get aliases. The first gets joystick-a-x, -y, -1 and -2 for
    // axes 0 and 1 and keys 0 and 1, and the second the same with b. add_alias refuses any already
    // defined.
    if (s.joystick_aliases >= 2) return;
    const char* letter = s.joystick_aliases == 0 ? "a" : "b";
    const char* items[][2] = {{"x", ".axis[0]"}, {"y", ".axis[1]"}, {"1", ".key[0]"}, {"2", ".key[1]"}};
    for (const auto& item : items)
        add_alias(platform, (std::string("joystick-") + letter + "-" + item[0]).c_str(), (name + item[1]).c_str());
    ++s.joystick_aliases;
}

void add_mouse(Platform& platform, SdlState& s) {
    InputDevice info;
    // The mouse aliases in roll_call refer to "Mouse", which is the name given here when it is
    // free.
    info.name = unique_device_name(platform, "Mouse");
    info.id = new_device_id(platform, info.name);
    info.axis_count = 3;  // x, y, wheel
    info.button_count = 5;
    // All three axes are relative: motion piles up in SdlDevice::motion until read.
    info.relative = true;
    log_printf("%s (%s)\n", info.name.c_str(), "system mouse");
    log_printf("%d axes, %d keys\n", info.axis_count, info.button_count);
    for (int i = 0; i < info.axis_count; ++i) log_printf("axis %d is %s\n", i, "relative");
    SdlDevice device;
    device.kind = DeviceKind::Mouse;
    add_device(platform, s, info, std::move(device));
}

// Opens a stick SDL reports. One seen before (same product and identity) takes its old place,
// so its name, id, handles and bindings work again.
// Where a pad the controller database knows has its sticks, triggers and buttons, in the
// joystick's own numbering (a hat's directions are the buttons after the real ones).
ControllerLayout controller_layout(SdlState& s, SDL_Joystick* joystick, int device_index) {
    ControllerLayout layout;
    // Without the controller database, or for a stick it doesn't know, the layout stays unknown
    // with every entry -1.
    if (!s.controllers || !SDL_IsGameController(device_index)) return layout;
    SDL_GameController* pad = SDL_GameControllerOpen(device_index);
    if (!pad) return layout;
    layout.known = true;
    const int buttons = std::max(0, SDL_JoystickNumButtons(joystick));
    // A hat direction maps to the device's own numbering: hat h direction k follows the real
    // buttons, so with 12 buttons, hat 0 left (k 3) is button 15.
    auto button_of = [buttons](const SDL_GameControllerButtonBind& bind) {
        if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON) return bind.value.button;
        if (bind.bindType != SDL_CONTROLLER_BINDTYPE_HAT) return -1;
        const int masks[kHatButtons] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT};
        for (int k = 0; k < kHatButtons; ++k)
            if (bind.value.hat.hat_mask == masks[k]) return buttons + bind.value.hat.hat * kHatButtons + k;
        return -1;
    };
    const SDL_GameControllerAxis axes[kPadAxisCount] = {
        SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_RIGHTX,
        SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
    for (int i = 0; i < kPadAxisCount; ++i) {
        SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(pad, axes[i]);
        // An axis at or past kMaxAxes isn't part of the device, so it counts as absent.
        if (bind.bindType == SDL_CONTROLLER_BINDTYPE_AXIS && bind.value.axis < kMaxAxes) {
            layout.axes[i] = bind.value.axis;
            Sint16 rest = 0;
            // Clamped to -32767 as sdl_read_axis clamps, so rest and read values compare directly.
            if (SDL_JoystickGetAxisInitialState(joystick, bind.value.axis, &rest))
                layout.axis_rest[i] = std::max(-32767, int(rest));
        } else if (i >= PadLeftTrigger) {
            layout.buttons[PadLeftTriggerButton + i - PadLeftTrigger] = button_of(bind);
        }
    }
    // The first twelve PadButton entries in enum order; the two trigger buttons were filled above.
    const SDL_GameControllerButton pad_buttons[PadLeftTriggerButton] = {
        SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START,
        SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
        SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
    for (int i = 0; i < PadLeftTriggerButton; ++i)
        layout.buttons[i] = button_of(SDL_GameControllerGetBindForButton(pad, pad_buttons[i]));
    for (int& b : layout.buttons)
        if (b >= kMaxNamedButtons) b = -1;  // beyond what a binding can name
    // The controller handle is only used to read bindings; the joystick the caller opened carries
    // the events.
    SDL_GameControllerClose(pad);
    log_printf("Game controller \"%s\"\n", SDL_GameControllerNameForIndex(device_index));
    return layout;
}

void attach_joystick(Platform& platform, SdlState& s, int device_index) {
    if (device_index < 0 || device_index >= SDL_NumJoysticks()) return;
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device_index);
    // An instance already attached is skipped, so the roll call and an added event for the same
    // stick don't open it twice.
    if (instance < 0 || find_instance(s, instance) >= 0) return;
    SDL_Joystick* joystick = SDL_JoystickOpen(device_index);
    if (!joystick) {
        log_printf("Can't open joystick %d: %s\n", device_index, SDL_GetError());
        return;
    }
    const char* sdl_name = SDL_JoystickName(joystick);
    std::string product = sdl_name && sdl_name[0] ? sdl_name : "Joystick";
    SDL_JoystickGUID guid = SDL_JoystickGetGUID(joystick);
    int axes = std::max(0, SDL_JoystickNumAxes(joystick));
    int buttons = std::max(0, SDL_JoystickNumButtons(joystick));
    int hats = std::max(0, SDL_JoystickNumHats(joystick));

    // A pulled-out entry with the same product name and GUID is reused in place. Its name, id,
    // counts and open handles stay, and only the SDL handle and raw counts are refreshed.
    for (size_t i = 0; i < s.devices.size(); ++i) {
        SdlDevice& d = s.devices[i];
        if (d.kind != DeviceKind::Joystick || d.joystick || d.product != product ||
            memcmp(&d.guid, &guid, sizeof guid) != 0)
            continue;
        d.joystick = joystick;
        d.instance = instance;
        d.sdl_axes = axes;
        d.sdl_buttons = buttons;
        d.sdl_hats = hats;
        log_printf("%s is back\n", platform.devices[i].name.c_str());
        return;
    }

    // Entries count whether connected or not, so pulled-out sticks still take a slot.
    int joystick_count = 0;
    for (const SdlDevice& d : s.devices) joystick_count += d.kind == DeviceKind::Joystick;
    if (joystick_count >= kMaxJoysticks) {
        log_printf("Too many joysticks; \"%s\" ignored\n", product.c_str());
        SDL_JoystickClose(joystick);
        return;
    }

    InputDevice info;
    info.name = unique_device_name(platform, product.c_str());
    log_printf("%s (%s)\n", info.name.c_str(), product.c_str());
    int used_axes = std::min(axes, kMaxAxes);
    // Hats add four buttons each, summed in 64 bits before capping at kMaxButtons.
    int64_t all_buttons = int64_t(buttons) + int64_t(hats) * kHatButtons;
    int used_buttons = int(std::min<int64_t>(all_buttons, kMaxButtons));
    if (axes > kMaxAxes)
        log_printf("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"axis %d\"\n", kMaxAxes);
    if (all_buttons > kMaxButtons)
        log_printf("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"button %d\"\n",
                   kMaxButtons);
    // A device with nothing usable is closed and not listed.
    if (used_axes == 0 && used_buttons == 0) {
        log_printf("Ignoring Dunsel device\n");
        SDL_JoystickClose(joystick);
        return;
    }
    log_printf("%d axes, %d keys\n", used_axes, used_buttons);
    for (int a = 0; a < used_axes; ++a) {
        log_printf("axis %d is %s\n", a, "absolute");
        log_printf("Adding axis \"%.200s axis %d\"\n", info.name.c_str(), a);
    }
    // Chosen before the device is added, from the devices already present.
    info.id = new_device_id(platform, info.name);
    info.axis_count = used_axes;
    info.button_count = used_buttons;
    info.controller = controller_layout(s, joystick, device_index);

    SdlDevice device;
    device.kind = DeviceKind::Joystick;
    device.joystick = joystick;
    device.instance = instance;
    device.guid = guid;
    device.product = product;
    device.sdl_axes = axes;
    device.sdl_buttons = buttons;
    device.sdl_hats = hats;
    add_device(platform, s, info, std::move(device));
    define_joystick_aliases(platform, s, info.name);
}

// A pulled-out stick keeps its place and its handles; it reads 0 until it comes back.
void detach_joystick(Platform& platform, SdlState& s, SDL_JoystickID instance) {
    int index = find_instance(s, instance);
    if (index < 0) return;
    // Released while the handle is still open, so the game gets a release for every button that
    // was down.
    release_held_buttons(platform, s, index);
    SdlDevice& d = s.devices[size_t(index)];
    SDL_JoystickClose(d.joystick);
    d.joystick = nullptr;
    d.instance = -1;
    log_printf("%s was pulled out\n", platform.devices[size_t(index)].name.c_str());
}

void roll_call(Platform& platform, SdlState& s) {
    // With dinput off no mouse or joystick is added and devices_on stays false, so later joystick
    // arrivals are ignored too.
    if (!option_bool("dinput", 1)) {
        log_printf("Input devices disabled\n");
        return;
    }
    log_printf("Input device roll call...\n");
    bool has_mouse = false;
    for (const SdlDevice& d : s.devices) has_mouse = has_mouse || d.kind == DeviceKind::Mouse;
    // The mouse device is added only when dinputsticksonly is set to no; by default only joysticks
    // are listed.
    if (!has_mouse && !option_bool("dinputsticksonly", 1)) add_mouse(platform, s);
    if (s.joysticks) {
        // SDL's indices are capped at 4 * kMaxJoysticks; attach_joystick refuses devices past
        // kMaxJoysticks itself.
        int count = std::min(SDL_NumJoysticks(), 4 * kMaxJoysticks);
        for (int i = 0; i < count; ++i) attach_joystick(platform, s, i);
    }
    log_printf("End of input device roll call\n");
    // From here on SDL_JOYDEVICEADDED events attach sticks.
    s.devices_on = true;
    // Defined on the first roll call only; they point at "Mouse" and resolve to nothing when no
    // device has that name.
    if (!s.mouse_aliases) {
        add_alias(platform, "mouse-x", "Mouse.axis[0]");
        add_alias(platform, "mouse-y", "Mouse.axis[1]");
        add_alias(platform, "mouse-left", "Mouse.key[0]");
        add_alias(platform, "mouse-right", "Mouse.key[1]");
        add_alias(platform, "mouse-middle", "Mouse.key[2]");
        s.mouse_aliases = true;
    }
}

void release_devices(Platform& platform, SdlState& s) {
    for (size_t i = 0; i < s.devices.size(); ++i) {
        SdlDevice& d = s.devices[i];
        // The cursor holds nothing, and a pulled-out stick already released its buttons when it
        // went.
        if (d.kind == DeviceKind::Cursor) continue;
        if (d.kind == DeviceKind::Joystick && !d.joystick) continue;
        log_printf("Killing %s\n", platform.devices[i].name.c_str());
        release_held_buttons(platform, s, int(i));
        if (d.joystick) SDL_JoystickClose(d.joystick);
        d.joystick = nullptr;
        d.instance = -1;
    }
    // New sticks are ignored until the next roll call. Entries stay, so a reopened window finds
    // them again through attach_joystick's reuse path.
    s.devices_on = false;
}

int mouse_device(const SdlState& s) {
    for (size_t i = 0; i < s.devices.size(); ++i)
        if (s.devices[i].kind == DeviceKind::Mouse) return int(i);
    return -1;
}

void add_motion(Platform& platform, SdlState& s, int axis, int64_t amount) {
    int index = mouse_device(s);
    // Motion is dropped while the mouse is inactive, so a first read doesn't return movement from
    // before it was wanted.
    if (index < 0 || !platform.devices[size_t(index)].active) return;
    int64_t& m = s.devices[size_t(index)].motion[size_t(axis)];
    // Clamped to an int range symmetric around 0, since sdl_read_axis returns it as an int.
    m = std::clamp<int64_t>(m + amount, INT32_MIN + 1, INT32_MAX);
}

// ---- events --------------------------------------------------------------------------------

ControlId window_mouse_button(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return kControlMouseLeft;
    case SDL_BUTTON_MIDDLE: return kControlMouseMiddle;
    case SDL_BUTTON_RIGHT: return kControlMouseRight;
    default: return kNoControl;
    }
}

// The mouse device numbers its buttons left, right, middle, then the side buttons.
int mouse_device_button(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
    }
}

void hat_moved(Platform& platform, SdlState& s, const SDL_JoyHatEvent& e, double stamp) {
    int index = find_instance(s, e.which);
    if (index < 0) return;
    const SdlDevice& d = s.devices[size_t(index)];
    if (e.hat >= d.sdl_hats) return;
    // Hat h's four buttons follow the real buttons, as in controller_layout: with 10 buttons, hat
    // 1's up is 14.
    int first = d.sdl_buttons + e.hat * kHatButtons;
    const uint8_t directions[kHatButtons] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT};
    // Each direction is set or cleared from the new value; a diagonal such as up and right presses
    // both, and device_button drops unchanged ones.
    for (int k = 0; k < kHatButtons; ++k)
        device_button(platform, s, index, first + k, (e.value & directions[k]) != 0, stamp);
}

// Turns one SDL event into queued events. Anything out of range is ignored.
void handle_event(Platform& platform, SdlState& s, const SDL_Event& e, double* close_stamp) {
    // SDL's millisecond stamps and the platform clock are read at slightly different moments,
    // so two events a millisecond apart could swap places: a stamp never goes back.
    double stamp = std::max(event_stamp(e.common.timestamp), s.last_stamp);
    s.last_stamp = stamp;
    auto request_close = [&] {
        // The earliest stamp among this pump's close requests is kept.
        if (*close_stamp < 0 || stamp < *close_stamp) *close_stamp = stamp;
    };
    switch (e.type) {
    case SDL_QUIT: request_close(); break;
    case SDL_WINDOWEVENT:
        // Events for other windows, or arriving with no window open, are ignored.
        if (!s.window || e.window.windowID != SDL_GetWindowID(s.window)) break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: request_close(); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: log_printf("Window size %dx%d\n", e.window.data1, e.window.data2); break;
        // While minimised, sdl_begin_frame refuses frames until a restore or maximise arrives.
        case SDL_WINDOWEVENT_MINIMIZED: s.minimised = true; break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: s.minimised = false; break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // Held keys repeat as further presses, as typing expects.
        bool pressed = e.type == SDL_KEYDOWN;
        // Read as a plain number: a value outside the enumeration must not be loaded as one.
        int32_t scancode;
        static_assert(sizeof scancode == sizeof e.key.keysym.scancode);
        memcpy(&scancode, &e.key.keysym.scancode, sizeof scancode);
        int scan = sdl_scan_code(scancode);
        // Negative results mean no mapping; the key event and the character event are each skipped
        // on their own.
        if (scan >= 0) queue(platform, key_control(scan), pressed, stamp);
        int character = sdl_key_character(scancode);
        // Only presses give characters, and the character value itself is queued as the control.
        if (pressed && character >= 0) queue(platform, character, true, stamp);
        break;
    }
    case SDL_TEXTINPUT: {
        int codes[sizeof e.text.text];
        // The capacity passed equals the text buffer's byte count, the size of codes, so
        // decode_typed_text can bound its output.
        int n = decode_typed_text(e.text.text, sizeof e.text.text, codes, int(sizeof e.text.text));
        for (int i = 0; i < n; ++i) queue(platform, codes[i], true, stamp);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool pressed = e.type == SDL_MOUSEBUTTONDOWN;
        ControlId control = window_mouse_button(e.button.button);
        // A window click goes out as the window's Mouse Left, Middle or Right control and also as
        // the mouse device's button, which is queued only while that device is active.
        if (control != kNoControl) queue(platform, control, pressed, stamp);
        int index = mouse_device(s);
        if (index >= 0) device_button(platform, s, index, mouse_device_button(e.button.button), pressed, stamp);
        break;
    }
    case SDL_MOUSEMOTION:
        add_motion(platform, s, 0, e.motion.xrel);
        add_motion(platform, s, 1, e.motion.yrel);
        break;
    case SDL_MOUSEWHEEL: {
        // Flipped wheels report inverted y, so the sign is turned back; one notch up gives +120.
        int64_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -int64_t(e.wheel.y) : int64_t(e.wheel.y);
        add_motion(platform, s, 2, notches * kWheelNotch);
        break;
    }
    case SDL_JOYDEVICEADDED:
        // Arrivals before the roll call, or after devices were released, wait for the next roll
        // call.
        if (s.devices_on) attach_joystick(platform, s, e.jdevice.which);
        break;
    case SDL_JOYDEVICEREMOVED: detach_joystick(platform, s, e.jdevice.which); break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        int index = find_instance(s, e.jbutton.which);
        // Button numbers past SDL's real count would land on hat buttons, so they are refused.
        if (index >= 0 && e.jbutton.button < s.devices[size_t(index)].sdl_buttons)
            device_button(platform, s, index, e.jbutton.button, e.type == SDL_JOYBUTTONDOWN, stamp);
        break;
    }
    case SDL_JOYHATMOTION: hat_moved(platform, s, e.jhat, stamp); break;
    default: break;
    }
}

// ---- the back end's operations -------------------------------------------------------------

void set_pixel_format(const WindowRequest& request) {
    SDL_GL_ResetAttributes();
    // 32-bit colour asks for 8 bits per channel like 24, with no alpha; depths not listed, such as
    // 8, leave the channel sizes at 0.
    int bits = request.color_bits == 32 ? 24 : request.color_bits;
    int red = 0, green = 0, blue = 0;
    if (bits >= 24) red = green = blue = 8;
    else if (bits == 16) red = 5, green = 6, blue = 5;
    else if (bits == 15) red = green = blue = 5;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, std::max(0, request.depth_bits));
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The renderer draws with the fixed-function pipeline and ARB programs: a core profile
    // would refuse them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

void sdl_close_window(Platform& platform);

bool sdl_open_window(Platform& platform, const WindowRequest& request) {
    SdlState& s = state_of(platform);
    // Reopening closes the old window first, which releases its devices; the roll call below
    // attaches them again.
    if (s.window) sdl_close_window(platform);
    build_mode_list(platform, s);

    // The option is only logged; nothing else in this function changes with it.
    bool threaded = option_bool("threaded", 0) != 0;
    log_printf("Options:\n");
    log_printf("%10s [%s]\n", "threaded:", threaded ? "on" : "off");
    if (threaded) log_printf("Window messages are handled on the main thread\n");

    int width = request.width, height = request.height;
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (request.full_screen) {
        // Desktop-sized results use desktop full screen; any other size asks SDL for a real mode
        // switch.
        FrameSize size = choose_full_screen_size(platform.display_modes, s.desktop, width, height);
        bool desktop = size.width == s.desktop.width && size.height == s.desktop.height;
        flags |= desktop ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_FULLSCREEN;
        width = size.width;
        height = size.height;
        log_printf("Full screen %dx%d\n", width, height);
    } else {
        flags |= SDL_WINDOW_RESIZABLE;
        if (width <= 0 || height <= 0) {
            width = s.desktop.width;
            height = s.desktop.height;
        }
    }

    log_printf("Choosing pixel format\n");
    set_pixel_format(request);
    log_printf("Creating window\n");
    s.window = SDL_CreateWindow(request.title ? request.title : "Tarvex", SDL_WINDOWPOS_CENTERED,
                                SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!s.window) {
        log_printf("Can't create window!\n");
        log_printf("%s\n", SDL_GetError());
        return false;
    }
    s.minimised = false;
    // The roll call runs before the GL context exists; if the context fails, sdl_close_window
    // releases the devices again.
    roll_call(platform, s);

    log_printf("Creating OpenGL context\n");
    s.context = SDL_GL_CreateContext(s.window);
    if (!s.context || SDL_GL_MakeCurrent(s.window, s.context) != 0) {
        log_printf("Couldn't create OpenGL context\n");
        log_printf("%s\n", SDL_GetError());
        sdl_close_window(platform);
        return false;
    }
    // The version the driver gave (the attributes only say what was asked for).
    using GetString = const unsigned char* (*)(unsigned int);
    // Looked up through SDL, so no GL library symbol is referenced here.
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* version = get_string ? get_string(0x1F02 /* GL_VERSION */) : nullptr;
    log_printf("OpenGL %s\n", version ? reinterpret_cast<const char*>(version) : "version unknown");
    // Starts SDL_TEXTINPUT events, which handle_event turns into typed characters.
    SDL_StartTextInput();
    SDL_RaiseWindow(s.window);
    return true;
}

void sdl_close_window(Platform& platform) {
    SdlState& s = state_of(platform);
    if (s.context) {
        log_printf("Deleting OpenGL context\n");
        // A context still current is only marked for deletion, and would never go.
        SDL_GL_MakeCurrent(s.window, nullptr);
        SDL_GL_DeleteContext(s.context);
        s.context = nullptr;
    }
    // The roll call only runs after a window exists, so with no window there are no devices to
    // release.
    if (!s.window) return;
    log_printf("Closing input devices\n");
    release_devices(platform, s);
    log_printf("Destroying window\n");
    SDL_DestroyWindow(s.window);
    s.window = nullptr;
    log_printf("Window shutdown complete\n");
}

bool sdl_window_ready(Platform& platform) {
    SdlState& s = state_of(platform);
    return s.window && s.context && !(SDL_GetWindowFlags(s.window) & SDL_WINDOW_HIDDEN);
}

bool sdl_begin_frame(Platform& platform, FrameSize* size) {
    SdlState& s = state_of(platform);
    if (!s.window || !s.context || s.minimised) return false;
    // SDL's own flags are checked too, alongside the event-driven minimised flag.
    if (SDL_GetWindowFlags(s.window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return false;
    int width = 0, height = 0;
    // The drawable size is in pixels and can exceed the window size on a high-density display.
    SDL_GL_GetDrawableSize(s.window, &width, &height);
    if (width <= 0 || height <= 0) return false;
    *size = FrameSize{width, height};
    return true;
}

bool sdl_end_frame(Platform& platform) {
    SdlState& s = state_of(platform);
    if (!s.window || !s.context) return false;
    // No result comes back from the swap, so a present window and context count as success.
    SDL_GL_SwapWindow(s.window);
    return true;
}

void sdl_set_video_mode(Platform& platform, int width, int height, bool full_screen) {
    SdlState& s = state_of(platform);
    if (!s.window) return;
    if (!full_screen) {
        enter_window(s, width, height);
    } else if (!enter_full_screen(platform, s, width, height)) {
        log_printf("Can't switch to full screen: %s\n", SDL_GetError());
    }
}

void sdl_pump_events(Platform& platform) {
    SdlState& s = state_of(platform);
    double close_stamp = -1;
    // exchange clears the flag, so any number of signals before this pump give one Close, stamped
    // now.
    if (g_close_signal.exchange(false)) close_stamp = now_seconds();
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle_event(platform, s, e, &close_stamp);
    // However many ways the close was asked for in this pump, the game sees it once.
    if (close_stamp >= 0) queue(platform, kControlClose, true, close_stamp);
}

double sdl_now(Platform&) { return now_seconds(); }

void sdl_sleep(Platform&, double seconds) { sleep_until(clock_from_seconds(seconds)); }

int sdl_read_axis(Platform& platform, AxisHandle axis) {
    SdlState& s = state_of(platform);
    // Both vectors are checked, so an index valid in one but not the other reads 0.
    if (axis.device < 0 || size_t(axis.device) >= s.devices.size() ||
        size_t(axis.device) >= platform.devices.size())
        return 0;
    const InputDevice& info = platform.devices[size_t(axis.device)];
    if (axis.axis < 0 || axis.axis >= info.axis_count) return 0;
    SdlDevice& d = s.devices[size_t(axis.device)];
    switch (d.kind) {
    case DeviceKind::Cursor: {
        // Pointer position in drawable pixels: on a high-density display the window's
        // coordinates are scaled to the pixels the renderer draws.
        if (!s.window) return 0;
        int x = 0, y = 0, window_w = 0, window_h = 0, pixels_w = 0, pixels_h = 0;
        SDL_GetMouseState(&x, &y);
        SDL_GetWindowSize(s.window, &window_w, &window_h);
        SDL_GL_GetDrawableSize(s.window, &pixels_w, &pixels_h);
        // The 64-bit product keeps large coordinates from overflowing: x 400 in an 800-wide window
        // with 1600 drawable pixels reads 800.
        if (axis.axis == 0) return window_w > 0 ? int(int64_t(x) * pixels_w / window_w) : x;
        return window_h > 0 ? int(int64_t(y) * pixels_h / window_h) : y;
    }
    case DeviceKind::Mouse: {
        // A read returns and clears the motion, so two reads in a row give the movement and then
        // 0.
        int64_t value = d.motion[size_t(axis.axis)];
        d.motion[size_t(axis.axis)] = 0;
        return int(value);
    }
    case DeviceKind::Joystick:
        // A pulled-out stick, or an axis the reconnected stick lacks, reads 0.
        if (!d.joystick || axis.axis >= d.sdl_axes) return 0;
        // SDL's range reaches -32768; the game's axes are symmetric.
        return std::max(-32767, int(SDL_JoystickGetAxis(d.joystick, axis.axis)));
    }
    return 0;
}

const char* sdl_os_key_name(Platform&, int scan_code) { return sdl_key_name(scan_code); }

void sdl_destroy(Platform& platform) {
    SdlState& s = state_of(platform);
    // Closing the window releases held buttons and closes the sticks it can; any handle still open
    // afterwards is closed here.
    sdl_close_window(platform);
    for (SdlDevice& d : s.devices)
        if (d.joystick) SDL_JoystickClose(d.joystick);
    // The handlers saved at init go back, then a pending flag is cleared so a later init starts
    // without a Close.
    sigaction(SIGINT, &s.old_int, nullptr);
    sigaction(SIGTERM, &s.old_term, nullptr);
    g_close_signal.store(false);
    if (s.controllers) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (s.joysticks) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last user of SDL also lets go of what SDL holds for all its parts (its message bus
    // connection among them); while sound still runs, that stays.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    // Allocated by platform_init_sdl; platform_destroy resets the record right after this,
    // clearing the pointer.
    delete &s;
}

// Initialised by position, so the entries must follow PlatformBackend's field order.
const PlatformBackend kSdlBackend = {
    "sdl",
    sdl_open_window,
    sdl_close_window,
    sdl_window_ready,
    sdl_begin_frame,
    sdl_end_frame,
    sdl_set_video_mode,
    sdl_pump_events,
    sdl_now,
    sdl_sleep,
    sdl_read_axis,
    sdl_os_key_name,
    sdl_destroy,
};

}  // namespace

bool platform_init_sdl(Platform& platform) {
    // The game turns SIGINT and SIGTERM into a Close itself, and a closed window is a Close
    // request for the game to act on rather than a quit of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log_printf("Can't start SDL video: %s\n", SDL_GetError());
        return false;
    }
    log_printf("SDL video driver %s\n", SDL_GetCurrentVideoDriver());
    auto* s = new SdlState;
    // A joystick failure is not fatal; the controller database is only tried when joysticks
    // started.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) s->joysticks = true;
    else log_printf("No joysticks: %s\n", SDL_GetError());
    if (s->joysticks && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) s->controllers = true;

    platform_init(platform, &kSdlBackend, s);
    // Matches the cursor entry platform_init added, keeping the two device vectors index for
    // index.
    s->devices.resize(platform.devices.size());  // the cursor

    struct sigaction action {};
    action.sa_handler = on_close_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets interrupted system calls resume rather than fail.
    action.sa_flags = SA_RESTART;
    // Cleared before the handlers go in, so a signal caught by an earlier run doesn't become a
    // Close.
    g_close_signal.store(false);
    sigaction(SIGINT, &action, &s->old_int);
    sigaction(SIGTERM, &action, &s->old_term);
    return true;
}

SDL_Window* sdl_window(Platform& platform) {
    // Checked by name, so any other back end's platform gives null instead of its state being read
    // as SdlState.
    if (!platform.backend || strcmp(platform.backend->name, "sdl") != 0) return nullptr;
    return state_of(platform).window;
}

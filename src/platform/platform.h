#pragma once
// The platform: one window with its frame bracket, the input event queue, named controls and
// axes, the clock and sleeping. Two back ends share this interface through a table of
// operations: the real one (a window, devices and the monotonic clock) and the headless one (no
// window, a virtual clock and scripted input). The game only calls the functions below.
#include <string>
#include <vector>

#include "platform/input.h"

struct FrameSize {
    int width = 0;
    int height = 0;
};

// A display mode. The window keeps the list the front end offers as video modes: the desktop's
// mode first, then every other mode the display offers.
struct DisplayMode {
    int width = 0;
    int height = 0;
    int bits = 0;  // per pixel
};

struct WindowRequest {
    const char* title = "Tarvex";
    int width = 0;  // 0 by 0: the desktop's size
    int height = 0;
    bool full_screen = false;
    int color_bits = 16;
    int depth_bits = 16;
};

// Where a game controller that SDL's controller database knows has its standard sticks, triggers
// and buttons, as the device's own axis and button indices (-1: it has none).
enum PadAxis { PadLeftX, PadLeftY, PadRightX, PadRightY, PadLeftTrigger, PadRightTrigger, kPadAxisCount };
enum PadButton {
    PadA, PadB, PadX, PadY, PadBack, PadStart, PadLeftShoulder, PadRightShoulder,
    PadDpadUp, PadDpadDown, PadDpadLeft, PadDpadRight,
    PadLeftTriggerButton, PadRightTriggerButton,  // triggers that are buttons, not axes
    kPadButtonCount
};
struct ControllerLayout {
    bool known = false;
    int axes[kPadAxisCount] = {-1, -1, -1, -1, -1, -1};
    int axis_rest[kPadAxisCount] = {};  // raw value at rest (triggers may rest at -32768)
    int buttons[kPadButtonCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// A named input device with numbered axes and buttons. The "cursor" device (the pointer's
// position in the window) is always present.
struct InputDevice {
    std::string name;
    ControlId id = 0;  // a multiple of kDeviceIdStep; its buttons are id + index
    int axis_count = 0;
    int button_count = 0;
    bool relative = false;  // relative axes return the motion since the last read
    int open_count = 0;     // axis handles referring to it
    bool active = false;    // acquired: an axis is open or a button was resolved
    ControllerLayout controller;  // known only for game controllers
};

struct AxisHandle {
    int device = -1;  // index into Platform::devices; -1 = none
    int axis = 0;
};

struct InputAlias {
    std::string alias;
    std::string name;
};

struct Platform;

// What a back end provides. Every operation is required.
struct PlatformBackend {
    const char* name;
    bool (*open_window)(Platform& platform, const WindowRequest& request);
    void (*close_window)(Platform& platform);
    // Whether the window is on screen and can take frames (start-up waits for it).
    bool (*window_ready)(Platform& platform);
    // Locks the frame and gives the drawable size; false while nothing can be drawn.
    bool (*begin_frame)(Platform& platform, FrameSize* size);
    // Swaps buffers and unlocks the frame; false when the swap failed.
    bool (*end_frame)(Platform& platform);
    // Switches to full screen at (a listed mode near) width x height, 0 x 0 being the desktop's
    // size, or to a window whose drawing area is width x height.
    void (*set_video_mode)(Platform& platform, int width, int height, bool full_screen);
    // Moves window messages and device changes into the event queue.
    void (*pump_events)(Platform& platform);
    double (*now)(Platform& platform);
    void (*sleep)(Platform& platform, double seconds);
    // The raw value of an axis: −32767..32767 for absolute axes.
    int (*read_axis)(Platform& platform, AxisHandle axis);
    // The operating system's name of a key, or null.
    const char* (*os_key_name)(Platform& platform, int scan_code);
    void (*destroy)(Platform& platform);
};

struct Platform {
    const PlatformBackend* backend = nullptr;
    void* state = nullptr;  // the back end's own record
    EventQueue events;
    std::vector<InputAlias> aliases;
    std::vector<InputDevice> devices;
    std::vector<std::string> axis_names;  // absolute axes, "%s axis %d"
    std::vector<DisplayMode> display_modes;  // filled when the window first opens
};

// For back ends' init: takes the back end, adds the "cursor" device (two absolute axes: the
// pointer's position in the window) and the aliases every back end defines.
void platform_init(Platform& platform, const PlatformBackend* backend, void* state);
// Releases the back end and everything the record holds.
void platform_destroy(Platform& platform);

bool platform_open_window(Platform& platform, const WindowRequest& request);
void platform_close_window(Platform& platform);
bool platform_window_ready(Platform& platform);
bool platform_begin_frame(Platform& platform, FrameSize* size);
bool platform_end_frame(Platform& platform);
void platform_set_video_mode(Platform& platform, int width, int height, bool full_screen);
// The desktop's mode first, then the others; empty before a window opened (and headless).
const std::vector<DisplayMode>& platform_display_modes(const Platform& platform);

// Seconds on the platform clock, and sleeping for a duration from now.
double platform_now(Platform& platform);
void platform_sleep(Platform& platform, double seconds);

// The next queued event, or only one stamped at or before `time`. When nothing suitable is
// queued the back end is asked for new events once more.
bool platform_next_event(Platform& platform, InputEvent* event);
bool platform_next_event_before(Platform& platform, double time, InputEvent* event);
// Discards every pending event (long loads keep the queue from overflowing).
void platform_drain_events(Platform& platform);
// For back ends: queue an event (false when the queue was full and it was dropped).
bool platform_queue_event(Platform& platform, const InputEvent& event);

// Names of controls and axes, as the configuration file stores them.
ControlId resolve_control(Platform& platform, const char* name);  // kNoControl when unknown
// The name of a control; empty for typed characters and unknown ids.
std::string control_name(Platform& platform, ControlId control);
// A second alias for the same text is refused (and logged).
bool add_alias(Platform& platform, const char* alias, const char* name);

// Axes by name ("cursor-x", "cursor.axis[0]", "Joystick1 axis 1").
bool open_axis(Platform& platform, const char* name, AxisHandle* axis);
int read_axis(Platform& platform, AxisHandle axis);
void close_axis(Platform& platform, AxisHandle* axis);

// Adds a device and its absolute axes' names; the back ends call this while discovering devices.
void add_input_device(Platform& platform, const InputDevice& device);

// For back ends: a device name made from a product name (white space, control characters and
// dots removed, so that "<name>.axis[0]" and "<name> axis 0" both read back; "#2", "#3", ... added
// when the name is taken), and a free device id derived from the name.
std::string unique_device_name(const Platform& platform, const char* product);
ControlId new_device_id(const Platform& platform, const std::string& name);

// The display mode list: whether a colour depth is offered to the player, and adding a mode
// unless its depth is not accepted or it is already listed (false when it was left out).
bool display_depth_accepted(int bits);
bool add_display_mode(std::vector<DisplayMode>& modes, DisplayMode mode);
// The size full screen uses for a request of width x height: the desktop's size when either is 0,
// else the listed mode at least that big with the smallest width + height (the first on ties),
// else the desktop's size.
FrameSize choose_full_screen_size(const std::vector<DisplayMode>& modes, FrameSize desktop, int width,
                                  int height);

/*
 * Fills a PlatformBackend table with functions working on a HeadlessState that
 * platform_init_headless allocates and headless_destroy deletes. The clock is a number that
 * sleeping and headless_advance_clock raise. After headless_use_real_clock, headless_now instead
 * recomputes it from real time. Each pump queues the scripted events whose stamps the clock has
 * reached. Axis reads come from a table that tests fill.
 */
#include "platform/headless.h"

#include <algorithm>

#include "platform/clock.h"

namespace {

struct HeadlessState {
    double clock = 0.0;
    // headless_set_script sorts it. next_script_event is the index of the first event not yet
    // queued.
    std::vector<InputEvent> script;  // in stamp order
    size_t next_script_event = 0;
    bool window_open = false;
    std::vector<std::vector<int>> axes;  // per device, what its axes read (tests set them)
    bool real_clock = false;
    // In real mode the clock is clock_base plus the real time elapsed since real_base. If the
    // virtual clock read 10.0 when real time was 500.0, a real 500.25 reads 10.25, so switching
    // causes no jump.
    double real_base = 0.0;  // real seconds at which the virtual clock was handed over
    double clock_base = 0.0; // the virtual clock's reading then
};

HeadlessState& state_of(Platform& platform) { return *static_cast<HeadlessState*>(platform.state); }

bool headless_open_window(Platform& platform, const WindowRequest&) {
    state_of(platform).window_open = true;
    return true;
}

void headless_close_window(Platform& platform) { state_of(platform).window_open = false; }

bool headless_window_ready(Platform& platform) { return state_of(platform).window_open; }

// There is nothing to draw on, like a minimised window: the loop skips drawing and goes on with
// its tics.
bool headless_begin_frame(Platform&, FrameSize*) { return false; }

bool headless_end_frame(Platform&) { return true; }

void headless_set_video_mode(Platform&, int, int, bool) {}

void headless_pump_events(Platform& platform) {
    HeadlessState& s = state_of(platform);
    // Events stamped exactly at the current clock are queued on this pump; the sorted script lets
    // the loop stop at the first later stamp.
    while (s.next_script_event < s.script.size() && s.script[s.next_script_event].stamp <= s.clock) {
        platform_queue_event(platform, s.script[s.next_script_event]);
        ++s.next_script_event;
    }
}

double headless_now(Platform& platform) {
    HeadlessState& s = state_of(platform);
    // In virtual mode the reading only changes through sleep or headless_advance_clock.
    if (s.real_clock) s.clock = s.clock_base + clock_seconds(clock_now()) - s.real_base;
    return s.clock;
}

void headless_sleep(Platform& platform, double seconds) {
    HeadlessState& s = state_of(platform);
    if (s.real_clock)
        sleep_until(clock_from_seconds(seconds));
    else
        s.clock += seconds;
}

int headless_read_axis(Platform& platform, AxisHandle axis) {
    const HeadlessState& s = state_of(platform);
    // Devices or axes outside the table read 0 instead of being indexed.
    if (axis.device < 0 || size_t(axis.device) >= s.axes.size()) return 0;
    const std::vector<int>& values = s.axes[size_t(axis.device)];
    return axis.axis >= 0 && size_t(axis.axis) < values.size() ? values[size_t(axis.axis)] : 0;
}

const char* headless_os_key_name(Platform&, int) { return nullptr; }

void headless_destroy(Platform& platform) { delete &state_of(platform); }

// Aggregate initialisation is positional, so the entries must follow PlatformBackend's field
// order.
const PlatformBackend kHeadlessBackend = {
    "headless",
    headless_open_window,
    headless_close_window,
    headless_window_ready,
    headless_begin_frame,
    headless_end_frame,
    headless_set_video_mode,
    headless_pump_events,
    headless_now,
    headless_sleep,
    headless_read_axis,
    headless_os_key_name,
    headless_destroy,
};

}  // namespace

void platform_init_headless(Platform& platform) {
    platform_init(platform, &kHeadlessBackend, new HeadlessState);
}

void headless_set_script(Platform& platform, std::vector<InputEvent> events) {
    // A stable sort keeps events with equal stamps in the given order, e.g. a press listed before
    // its release.
    std::stable_sort(events.begin(), events.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.stamp < b.stamp; });
    HeadlessState& s = state_of(platform);
    s.script = std::move(events);
    // Restarts at the first event; any event stamped at or before the current clock is queued by
    // the next pump.
    s.next_script_event = 0;
}

void headless_advance_clock(Platform& platform, double seconds) {
    // Non-positive amounts are ignored. In real mode the next headless_now overwrites whatever is
    // added here.
    if (seconds > 0) state_of(platform).clock += seconds;
}

void headless_set_axis(Platform& platform, int device, int axis, int value) {
    if (device < 0 || axis < 0) return;
    HeadlessState& s = state_of(platform);
    // Grows on demand: setting device 2, axis 3 on an empty table makes three devices, device 2
    // with four axes, all other entries 0.
    if (s.axes.size() <= size_t(device)) s.axes.resize(size_t(device) + 1);
    std::vector<int>& values = s.axes[size_t(device)];
    if (values.size() <= size_t(axis)) values.resize(size_t(axis) + 1);
    values[size_t(axis)] = value;
}

void headless_use_real_clock(Platform& platform) {
    HeadlessState& s = state_of(platform);
    // A repeated call keeps the first bases, so the clock does not jump.
    if (s.real_clock) return;
    s.real_clock = true;
    s.real_base = clock_seconds(clock_now());
    s.clock_base = s.clock;
}

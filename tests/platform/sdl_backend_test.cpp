// The SDL back end with real windows: run under a virtual X server (tests/support/with-display.sh
// starts one). Keys go in through XTEST, joysticks are SDL's virtual ones.
#include "platform/sdl_backend.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/options.h"
#include "support/temp_dir.h"
#include "x11_input.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Declared so posix_spawnp can hand the child this process's environment, which carries DISPLAY to
// the programs the mouse test runs.
extern char** environ;

#ifndef GL_CONTEXT_PROFILE_MASK
// Fallback definitions so the profile query compiles against GL headers that lack these names.
#define GL_CONTEXT_PROFILE_MASK 0x9126
#endif
#ifndef GL_CONTEXT_CORE_PROFILE_BIT
#define GL_CONTEXT_CORE_PROFILE_BIT 0x00000001
#endif

namespace {

// Runs a program with its arguments (no shell) and gives its exit status, -1 when it could not
// be started.
int run_program(std::vector<std::string> args) {
    // The pointers come from the strings' own buffers; args is taken by value, so they stay valid
    // until the child has been started, and posix_spawnp needs the array to end in a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawnp searches PATH for argv[0]; a non-zero return means nothing was started.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // Only a normal exit yields a status, so a child killed by a signal also gives -1 and a caller
    // comparing with 0 treats it as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Calls platform_next_event until it reports nothing more, so the result holds everything queued
// since the last drain and the queue is empty afterwards; tests also call it just to throw away
// earlier events.
std::vector<InputEvent> take_events(Platform& platform) {
    std::vector<InputEvent> events;
    InputEvent e;
    while (platform_next_event(platform, &e)) events.push_back(e);
    return events;
}

// Counts presses and releases alike.
int count_control(const std::vector<InputEvent>& events, ControlId control) {
    int n = 0;
    for (const InputEvent& e : events) n += e.control == control;
    return n;
}

// Pumps until `done` holds or a few seconds passed (X is asynchronous).
bool pump_until(const std::function<bool()>& done) {
    // 300 rounds with a 10 ms sleep each give at least three seconds; done is checked before
    // sleeping, so a condition that already holds costs no delay, and SDL_PumpEvents lets SDL
    // update its window and input state between checks.
    for (int i = 0; i < 300; ++i) {
        if (done()) return true;
        SDL_Delay(10);
        SDL_PumpEvents();
    }
    // One last check after the final pump, so a change that arrived in the last round still
    // counts.
    return done();
}

// Start-up must be able to say why there is no window and go on headless or stop.
TEST(SdlStart, FailsCleanlyWhenVideoCannotStart) {
    TempDir dir;
    log_reset();
    // The log goes to a file in the temporary directory, which is read back at the end.
    log_printf("VELK_LOGFILE=%s", (dir / "lastlog.txt").c_str());
    const char* display = getenv("DISPLAY");
    std::string saved = display ? display : "";
    // Forcing the x11 driver makes the failure come from that driver and not from some other video
    // driver SDL could pick.
    setenv("DISPLAY", ":32760", 1);  // no server there
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Platform platform;
    EXPECT_FALSE(platform_init_sdl(platform));
    // A failed start must not leave a half-built back end behind.
    EXPECT_EQ(platform.backend, nullptr) << "left untouched";
    // Restores the caller's DISPLAY, or removes it again when there was none, so the tests that
    // follow reach the real server.
    if (display) setenv("DISPLAY", saved.c_str(), 1);
    else unsetenv("DISPLAY");
    // The log has to carry the reason for the failure, not just a failed start.
    EXPECT_NE(read_text_file(dir / "lastlog.txt").find("Can't start SDL video: "), std::string::npos);
    log_reset();
}

// Each test gets a fresh SDL platform that logs into its own temporary directory; without a
// display every test of the fixture is skipped, not failed.
class SdlWindow : public ::testing::Test {
protected:
    void SetUp() override {
        log_reset();
        log_printf("VELK_LOGFILE=%s", (dir / "lastlog.txt").c_str());
        if (!platform_init_sdl(platform)) {
            GTEST_SKIP() << "No X display (" << SDL_GetError() << "): SDL window test skipped";
        }
        // TearDown destroys the platform only when this is set; a skipped start leaves it false,
        // and a test that destroys the platform itself has to clear it.
        initialised = true;
    }
    void TearDown() override {
        if (initialised) platform_destroy(platform);
        log_reset();
        // Tests that set VELK_OPTIONS must not pass them on, so the variable is removed and
        // options are reset for the next test.
        unsetenv("VELK_OPTIONS");
        options_reset();
    }

    // A fatal assertion here returns from open only, so callers' later checks still run.
    void open(int width = 1280, int height = 720) {
        WindowRequest request;
        request.width = width;
        request.height = height;
        request.color_bits = 32;
        request.depth_bits = 24;
        // On failure the log is printed, since it holds the back end's own account of what went
        // wrong.
        ASSERT_TRUE(platform_open_window(platform, request)) << read_text_file(dir / "lastlog.txt");
        // SDL's window is taken directly so tests can hide, move or focus it behind the platform's
        // back.
        window = sdl_window(platform);
        ASSERT_NE(window, nullptr);
    }

    // Keyboard focus on our window: X sends keys to the focused window, and SDL hands joystick
    // changes only to a program that has focus.
    void focus() {
        // Focus changes reach SDL asynchronously, hence the wait until SDL itself reports our
        // window as focused.
        SDL_SetWindowInputFocus(window);
        ASSERT_TRUE(pump_until([&] { return SDL_GetKeyboardFocus() == window; }));
        // Throws away the events the focus change produced, so the test sees only its own input.
        take_events(platform);
    }

    std::string log_text() { return read_text_file(dir / "lastlog.txt"); }

    TempDir dir;
    Platform platform;
    // Null until open succeeds.
    SDL_Window* window = nullptr;
    bool initialised = false;
};

TEST_F(SdlWindow, OpensWithACompatibilityContextAndDrawsFrames) {
    open(1280, 720);
    // A freshly opened, visible window is ready for frames.
    EXPECT_TRUE(platform_window_ready(platform));
    FrameSize size;
    ASSERT_TRUE(platform_begin_frame(platform, &size));
    EXPECT_EQ(size.width, 1280);
    EXPECT_EQ(size.height, 720);

    // Kept to be printed when the profile check fails.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // Clears the error an older context raises for the unknown query, so the check after drawing
    // sees only drawing errors; profile then stays 0 and counts as not core.
    glGetError();  // contexts before 3.2 do not know the query
    EXPECT_EQ(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0) << version;

    // The fixed-function pipeline with client-side vertex arrays works: a core profile has
    // neither. Mesa's software renderer keeps a little memory from its first draw past the
    // context, from a driver module unloaded before leaks are counted: not ours to report.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    // A blue background with a red square covering the middle half of each axis: at 1280 wide the
    // square spans about pixels 320 to 960.
    glViewport(0, 0, size.width, size.height);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 0, 0);
    const GLfloat square[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, square);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    // Waits for drawing to finish before the pixels are read back.
    glFinish();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    unsigned char centre[4] = {}, corner[4] = {};
    // The centre pixel lies inside the square and must be red; the pixel at (2,2) lies outside it
    // and must keep the blue clear colour.
    glReadPixels(size.width / 2, size.height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    // Limits rather than exact 255 and 0 leave room for the framebuffer's precision.
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[2], 50);
    EXPECT_GT(corner[2], 200);
    EXPECT_TRUE(platform_end_frame(platform));

    // The desktop's mode heads the mode list.
    const std::vector<DisplayMode>& modes = platform_display_modes(platform);
    // The first mode has to be the desktop's own size.
    ASSERT_FALSE(modes.empty());
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    EXPECT_EQ(modes[0].width, desktop.w);
    EXPECT_EQ(modes[0].height, desktop.h);

    // Once the window is closed, no frame can begin.
    platform_close_window(platform);
    EXPECT_FALSE(platform_begin_frame(platform, &size));
    std::string log = log_text();
    // Lines from the whole life of the window, each looked for anywhere in the log, so their order
    // is not checked.
    for (const char* line : {"Registry mode is ", "Options:", "  threaded: [off]", "Creating window",
                             "Creating OpenGL context", "(Compatibility Profile)", "Deleting OpenGL context",
                             "Destroying window", "Window shutdown complete"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// Frames are only given while the window can be seen: hiding and minimising both stop them, and
// showing or restoring brings them back.
TEST_F(SdlWindow, HiddenOrMinimisedWindowGivesNoFrames) {
    open();
    FrameSize size;
    EXPECT_TRUE(platform_begin_frame(platform, &size));
    platform_end_frame(platform);
    SDL_HideWindow(window);
    EXPECT_FALSE(platform_begin_frame(platform, &size));
    EXPECT_FALSE(platform_window_ready(platform));
    SDL_ShowWindow(window);
    EXPECT_TRUE(platform_begin_frame(platform, &size));
    platform_end_frame(platform);

    // Without a window manager X cannot minimise, so the window system's messages are sent.
    SDL_Event e{};
    // A window event carrying our window's id, as the window system would send it.
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(window);
    e.window.event = SDL_WINDOWEVENT_MINIMIZED;
    SDL_PushEvent(&e);
    // The pushed event reaches the back end only when events are taken, so this must come before
    // begin_frame.
    take_events(platform);
    EXPECT_FALSE(platform_begin_frame(platform, &size));
    e.window.event = SDL_WINDOWEVENT_RESTORED;
    SDL_PushEvent(&e);
    take_events(platform);
    EXPECT_TRUE(platform_begin_frame(platform, &size));
    platform_end_frame(platform);
}

TEST_F(SdlWindow, SwitchesVideoModesWhileRunning) {
    open(1280, 720);
    // Reads the size straight from SDL, so the check does not depend on what the platform reports.
    auto drawable = [&] {
        FrameSize size;
        SDL_GL_GetDrawableSize(window, &size.width, &size.height);
        return size;
    };
    // Resizing is asynchronous: events are taken on each round so the back end sees the resize,
    // until the drawable is 800x600.
    platform_set_video_mode(platform, 800, 600, false);
    EXPECT_TRUE(pump_until([&] {
        take_events(platform);
        return drawable().width == 800 && drawable().height == 600;
    }))
        << drawable().width << "x" << drawable().height;
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);

    // "Default Fullscreen": the desktop's own mode.
    platform_set_video_mode(platform, 0, 0, true);
    // SDL_WINDOW_FULLSCREEN_DESKTOP includes the SDL_WINDOW_FULLSCREEN bit, so comparing with the
    // whole mask tells desktop full screen apart from an exclusive mode.
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP));
    platform_set_video_mode(platform, 1024, 768, false);
    // The plain full-screen bit being clear shows both kinds of full screen were left.
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
    EXPECT_TRUE(pump_until([&] { return drawable().width == 1024 && drawable().height == 768; }));
    FrameSize size;
    EXPECT_TRUE(platform_begin_frame(platform, &size));
    EXPECT_EQ(size.width, 1024);
    platform_end_frame(platform);
    // Drains the resize events so the window size gets logged before the log is read.
    take_events(platform);
    std::string log = log_text();
    EXPECT_NE(log.find("Windowed 800x600"), std::string::npos);
    EXPECT_NE(log.find("Window size 800x600"), std::string::npos) << log;
}

TEST_F(SdlWindow, OpensFullScreenAtTheDesktopSize) {
    // Only full_screen is set; every other field of the request keeps its default.
    WindowRequest request;
    request.full_screen = true;
    ASSERT_TRUE(platform_open_window(platform, request));
    window = sdl_window(platform);
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
    FrameSize size;
    // The full-screen size settles asynchronously, so frames keep being drawn, each begin paired
    // with its end, until the frame is the desktop's size.
    ASSERT_TRUE(pump_until([&] {
        bool ok = platform_begin_frame(platform, &size);
        if (ok) platform_end_frame(platform);
        return ok && size.width == desktop.w && size.height == desktop.h;
    })) << size.width << "x" << size.height;
}

TEST_F(SdlWindow, EveryCloseRequestIsOneClose) {
    open();
    // The window manager's close button.
    ASSERT_TRUE(send_close_request(window));
    std::vector<InputEvent> events;
    // Waits for the first close, then 50 ms more so a duplicate has time to arrive before exactly
    // one is expected.
    pump_until([&] {
        for (const InputEvent& e : take_events(platform)) events.push_back(e);
        return count_control(events, kControlClose) > 0;
    });
    SDL_Delay(50);
    for (const InputEvent& e : take_events(platform)) events.push_back(e);
    EXPECT_EQ(count_control(events, kControlClose), 1) << "close button";

    // Runs one request, drains the queue once and counts its closes; a close must only ever appear
    // as a press.
    auto closes_after = [&](const std::function<void()>& ask) {
        ask();
        std::vector<InputEvent> got = take_events(platform);
        for (const InputEvent& e : got) EXPECT_TRUE(e.control != kControlClose || e.pressed);
        return count_control(got, kControlClose);
    };
    // Builds a bare SDL event; for SDL_QUIT the window fields are left at 0.
    auto push = [](Uint32 type, Uint8 window_event, Uint32 window_id) {
        SDL_Event e{};
        e.type = type;
        e.window.event = window_event;
        e.window.windowID = window_id;
        SDL_PushEvent(&e);
    };
    EXPECT_EQ(closes_after([&] { push(SDL_QUIT, 0, 0); }), 1) << "SDL_QUIT";
    // A window close and the quit that follows it are one request, so they give one close, not
    // two.
    EXPECT_EQ(closes_after([&] {
                  push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE, SDL_GetWindowID(window));
                  push(SDL_QUIT, 0, 0);
              }),
              1)
        << "a window close and the quit that follows it";
    // raise delivers the signal before it returns, so the platform's handler has already queued
    // the close when events are taken.
    EXPECT_EQ(closes_after([] { raise(SIGTERM); }), 1) << "SIGTERM";
    EXPECT_EQ(closes_after([] { raise(SIGINT); }), 1) << "SIGINT";
    // Two signals arriving before the queue is read still give a single close.
    EXPECT_EQ(closes_after([] {
                  raise(SIGINT);
                  raise(SIGINT);
              }),
              1)
        << "two signals before the game looked";
    // Nothing is queued after the last case, so no earlier request left a second close behind.
    EXPECT_EQ(closes_after([] {}), 0) << "nothing left over";
}

TEST_F(SdlWindow, SignalHandlersAreRestoredAfterwards) {
    struct sigaction during {};
    // A null new action only reads the current handler.
    sigaction(SIGTERM, nullptr, &during);
    EXPECT_NE(during.sa_handler, SIG_DFL) << "the platform turns SIGTERM into a Close";
    // Destroyed here, so initialised is cleared and TearDown does not destroy it a second time.
    platform_destroy(platform);
    initialised = false;
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL) << "and gives it back when it goes";
}

// One key to type and what is expected back: the PC scan code of its control, the control's name
// and the typed character.
struct KeyCase {
    const char* keysym;  // the X keysym of the key
    int scan;
    const char* name;
    int character;  // typed character, -1 for none
};

TEST_F(SdlWindow, KeysArriveWithScanCodesNamesAndCharacters) {
    // Runs only where the environment marks the X server as private to the tests.
    if (!getenv("TARVEX_PRIVATE_DISPLAY")) GTEST_SKIP() << "keys are only typed into a private X server";
    open();
    focus();
    // Num_Lock is listed twice, so it is pressed and released twice and four events are expected
    // for it.
    const KeyCase keys[] = {
        {"a", 0x1E, "A", 'a'},
        {"z", 0x2C, "Z", 'z'},
        {"1", 0x02, "1", '1'},
        {"bracketleft", 0x1A, "[", '['},
        {"space", 0x39, "Space", ' '},
        {"Left", 0x14B, "Left", -1},
        {"Up", 0x148, "Up", -1},
        {"Prior", 0x149, "Page Up", -1},
        {"F1", 0x3B, "F1", -1},
        {"F5", 0x3F, "F5", -1},
        {"F12", 0x58, "F12", -1},
        {"KP_Add", 0x4E, "Keypad +", '+'},
        {"KP_Divide", 0x135, "Keypad /", '/'},
        {"KP_Enter", 0x11C, "Keypad Enter", 13},
        {"Pause", 0x45, "Pause", -1},
        {"Control_R", 0x11D, "Right Ctrl", -1},
        {"Control_L", 0x1D, "Left Ctrl", -1},
        {"Shift_R", 0x36, "Right Shift", -1},
        {"Alt_L", 0x38, "Left Alt", -1},
        {"Return", 0x1C, "Enter", 13},
        {"BackSpace", 0x0E, "Backspace", 8},
        {"Tab", 0x0F, "Tab", 9},
        {"Delete", 0x153, "Delete", 127},
        {"Escape", 0x01, "Esc", 27},
        {"Num_Lock", 0x145, "Num Lock", -1},
        {"Num_Lock", 0x145, "Num Lock", -1},
    };
    // Exactly the key asked for: "xdotool key" would also press the main key of a modifier.
    double before = platform_now(platform);
    // Each key is pressed and released before the next is sent.
    for (const KeyCase& k : keys) {
        ASSERT_TRUE(send_key(window, k.keysym, true)) << k.keysym;
        ASSERT_TRUE(send_key(window, k.keysym, false)) << k.keysym;
        SDL_Delay(5);
    }

    std::vector<InputEvent> events;
    // Two key events per entry, 52 for these 26; typed characters arrive as separate events and
    // are not counted.
    size_t wanted_keys = 2 * std::size(keys);
    pump_until([&] {
        for (const InputEvent& e : take_events(platform)) events.push_back(e);
        size_t key_events = 0;
        for (const InputEvent& e : events) key_events += is_key_control(e.control);
        return key_events >= wanted_keys;
    });
    // Read once every key has arrived, as an upper bound for the stamps.
    double after = platform_now(platform);

    std::vector<std::string> got_keys, want_keys;
    std::vector<int> got_characters, want_characters;
    for (const KeyCase& k : keys) {
        want_keys.push_back(std::string("+") + k.name);
        want_keys.push_back(std::string("-") + k.name);
        // Characters are expected in the order of the keys, and only for keys that type one.
        if (k.character >= 0) want_characters.push_back(k.character);
        // The name resolves back to the same key.
        EXPECT_EQ(resolve_control(platform, k.name), key_control(k.scan)) << k.name;
    }
    double last = 0;
    for (const InputEvent& e : events) {
        EXPECT_GE(e.stamp, last) << "time-stamp order";
        // A stamp may lie at most 2 ms before the first key was sent.
        EXPECT_GE(e.stamp, before - 0.002);
        EXPECT_LE(e.stamp, after);
        last = e.stamp;
        if (is_key_control(e.control)) {
            got_keys.push_back((e.pressed ? "+" : "-") + control_name(platform, e.control));
            // A key control is kKeyControlBase plus the scan code, so subtracting the base gives
            // the scan code back.
            int scan = e.control - kKeyControlBase;
            bool known = false;
            for (const KeyCase& k : keys) known = known || k.scan == scan;
            EXPECT_TRUE(known) << std::hex << scan;
        } else if (e.control >= 0 && e.control < 256) {
            EXPECT_TRUE(e.pressed) << "characters are presses only";
            got_characters.push_back(e.control);
        } else {
            ADD_FAILURE() << "unexpected control " << e.control;
        }
    }
    std::string all;
    for (const std::string& k : got_keys) all += k + " ";
    // Both lists hold names in event order, so a wrong name and a wrong order both fail here.
    EXPECT_EQ(got_keys, want_keys) << all;
    EXPECT_EQ(got_characters, want_characters);
}

TEST_F(SdlWindow, MouseButtonsAndTheCursor) {
    if (!getenv("TARVEX_PRIVATE_DISPLAY")) GTEST_SKIP() << "the pointer is only moved on a private X server";
    // Set before the window opens, and options reset, so the new value is what the back end sees.
    setenv("VELK_OPTIONS", "[dinputsticksonly:off]", 1);
    options_reset();
    open();
    focus();
    // The warp reaches the X server asynchronously, so the test waits until SDL reports the
    // pointer at 300,200.
    SDL_WarpMouseInWindow(window, 300, 200);
    ASSERT_TRUE(pump_until([&] {
        int x, y;
        SDL_GetMouseState(&x, &y);
        return x == 300 && y == 200;
    }));
    // Drops the motion events from the warp.
    take_events(platform);
    AxisHandle cx, cy;
    ASSERT_TRUE(open_axis(platform, "cursor-x", &cx));
    ASSERT_TRUE(open_axis(platform, "cursor-y", &cy));
    EXPECT_EQ(read_axis(platform, cx), 300) << "no scaling without a high-density display";
    EXPECT_EQ(read_axis(platform, cy), 200);

    // The relative "Mouse" device counts motion only while open, and restarts from 0 on reading.
    AxisHandle mx, wheel;
    // Opening an axis is what makes the relative mouse device count motion.
    ASSERT_TRUE(open_axis(platform, "mouse-x", &mx));
    ASSERT_TRUE(open_axis(platform, "Mouse axis 2", &wheel));
    // Moves of +25 and -5 pixels sum to 20; each read returns only the motion since the previous
    // read, so the reads are added up across rounds.
    ASSERT_EQ(run_program({"xdotool", "mousemove_relative", "--sync", "--", "25", "0"}), 0);
    ASSERT_EQ(run_program({"xdotool", "mousemove_relative", "--sync", "--", "-5", "0"}), 0);
    int moved = 0;
    pump_until([&] {
        take_events(platform);
        moved += read_axis(platform, mx);
        return moved == 20;
    });
    EXPECT_EQ(moved, 20);
    // The previous read emptied the count, so a new read gives 0.
    EXPECT_EQ(read_axis(platform, mx), 0);

    ControlId device_left = resolve_control(platform, "mouse-left");
    ASSERT_NE(device_left, kNoControl);
    // X buttons 1 and 3 are the left and right buttons; button 4 is one notch of the wheel.
    ASSERT_EQ(run_program({"xdotool", "click", "1", "click", "3", "click", "4"}), 0);
    std::vector<InputEvent> events;
    pump_until([&] {
        for (const InputEvent& e : take_events(platform)) events.push_back(e);
        // Waits until the right button has been both pressed and released.
        return count_control(events, kControlMouseRight) == 2;
    });
    std::vector<std::pair<ControlId, bool>> got;
    for (const InputEvent& e : events) got.push_back({e.control, e.pressed});
    // The device is active (an axis is open), so its buttons come too: left is key 0, right key 1.
    std::vector<std::pair<ControlId, bool>> want = {
        {kControlMouseLeft, true},  {device_left, true},      {kControlMouseLeft, false},  {device_left, false},
        {kControlMouseRight, true}, {device_left + 1, true}, {kControlMouseRight, false}, {device_left + 1, false},
    };
    // Each game-level mouse button event is followed by the same event from the device's own
    // button.
    EXPECT_EQ(got, want);
    int wheel_moved = read_axis(platform, wheel);
    EXPECT_EQ(wheel_moved, 120) << "one notch up";
}

// A virtual stick as a test drives it.
struct VirtualStick {
    // SDL's device index of the stick, -1 when attaching failed.
    int device_index = -1;
    SDL_Joystick* joystick = nullptr;  // SDL's own handle, to move its axes and buttons
};

// Describes a virtual stick of the game-controller type with the given numbers of axes, buttons
// and hats; joystick is left null, and the handle is looked up later through handle_of.
VirtualStick attach_stick(const char* name, int axes, int buttons, int hats) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = Uint16(axes);
    desc.nbuttons = Uint16(buttons);
    desc.nhats = Uint16(hats);
    desc.vendor_id = 0x1234;
    desc.product_id = 0x5678;
    desc.name = name;
    VirtualStick stick;
    stick.device_index = SDL_JoystickAttachVirtualEx(&desc);
    return stick;
}

// SDL's handle of a stick the back end has opened.
SDL_Joystick* handle_of(const VirtualStick& stick) {
    // SDL_JoystickFromInstanceID finds only a joystick that has been opened, so this is null until
    // the back end opens the stick.
    if (stick.device_index < 0) return nullptr;
    return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(stick.device_index));
}

// Position of the named device in the platform's device list, or -1 when there is none.
int device_index(const Platform& platform, const std::string& name) {
    for (size_t i = 0; i < platform.devices.size(); ++i)
        if (platform.devices[i].name == name) return int(i);
    return -1;
}

TEST_F(SdlWindow, JoystickPlugPullAndReplug) {
    open();
    focus();
    VirtualStick stick = attach_stick("Test Pad 2.0", 3, 4, 1);
    ASSERT_GE(stick.device_index, 0) << SDL_GetError();
    // The stick shows up once the back end processes the device-added event.
    take_events(platform);
    // The stick's name loses its spaces and dots: "Test Pad 2.0" becomes "TestPad20".
    int index = device_index(platform, "TestPad20");
    ASSERT_GE(index, 0) << "a stick plugged in while running is found";
    size_t device_count = platform.devices.size();
    const InputDevice& info = platform.devices[size_t(index)];
    EXPECT_EQ(info.axis_count, 3);
    // Four buttons plus the four directions of the one hat make 8.
    EXPECT_EQ(info.button_count, 4 + 4) << "the hat's four directions follow the buttons";
    EXPECT_FALSE(info.relative);
    ControlId id = info.id;
    std::vector<std::string> names = platform.axis_names;
    EXPECT_NE(std::find(names.begin(), names.end(), "TestPad20 axis 2"), names.end());

    AxisHandle x, x_again;
    ASSERT_TRUE(open_axis(platform, "joystick-a-x", &x)) << "the first stick takes the joystick-a aliases";
    ASSERT_TRUE(open_axis(platform, "TestPad20 axis 0", &x_again));
    // Each open handle counts once, and the device stays active while any are open.
    EXPECT_EQ(platform.devices[size_t(index)].open_count, 2);
    EXPECT_TRUE(platform.devices[size_t(index)].active);
    close_axis(platform, &x_again);
    EXPECT_EQ(platform.devices[size_t(index)].open_count, 1);
    EXPECT_TRUE(platform.devices[size_t(index)].active);

    SDL_Joystick* j = handle_of(stick);
    ASSERT_NE(j, nullptr);
    // Pairs of value set and value read: -32768 reads as -32767, so the range is the same size on
    // both sides of 0; every other value comes through as it is.
    const int sweep[][2] = {{-32768, -32767}, {-32767, -32767}, {-12000, -12000}, {0, 0},
                            {1, 1},           {16384, 16384},   {32767, 32767}};
    for (const auto& step : sweep) {
        SDL_JoystickSetVirtualAxis(j, 0, Sint16(step[0]));
        take_events(platform);
        EXPECT_EQ(read_axis(platform, x), step[1]) << step[0];
    }

    ControlId button = resolve_control(platform, "TestPad20 button 1");
    // Buttons follow the device id in order, so button 1 is id + 1; the joystick-a aliases count
    // from 1, so "joystick-a-2" is that same button.
    EXPECT_EQ(button, id + 1);
    EXPECT_EQ(resolve_control(platform, "joystick-a-2"), id + 1);
    EXPECT_EQ(control_name(platform, id + 1), "TestPad20 button 1");
    SDL_JoystickSetVirtualButton(j, 1, SDL_PRESSED);
    // The hat's directions come after the four buttons, up at id + 4 and left at id + 4 + 3, so
    // LEFTUP presses both.
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_LEFTUP);
    std::vector<InputEvent> events = take_events(platform);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].control, id + 1);
    EXPECT_TRUE(events[0].pressed);
    EXPECT_EQ(events[1].control, id + 4 + 0) << "hat up";
    EXPECT_EQ(events[2].control, id + 4 + 3) << "hat left";

    // Pulled out: the device keeps its place and reads 0; what it held is let go.
    ASSERT_EQ(SDL_JoystickDetachVirtual(stick.device_index), 0);
    events = take_events(platform);
    EXPECT_EQ(platform.devices.size(), device_count);
    EXPECT_EQ(read_axis(platform, x), 0);
    EXPECT_EQ(count_control(events, id + 1), 1);
    for (const InputEvent& e : events) EXPECT_FALSE(e.pressed);
    EXPECT_EQ(resolve_control(platform, "TestPad20 button 1"), id + 1) << "the binding still resolves";

    // Plugged back in: the same device, so handles and bindings by name work again.
    VirtualStick back = attach_stick("Test Pad 2.0", 3, 4, 1);
    ASSERT_GE(back.device_index, 0);
    take_events(platform);
    EXPECT_EQ(platform.devices.size(), device_count);
    EXPECT_EQ(device_index(platform, "TestPad20"), index);
    EXPECT_EQ(device_index(platform, "TestPad20#2"), -1);
    j = handle_of(back);
    ASSERT_NE(j, nullptr);
    SDL_JoystickSetVirtualAxis(j, 0, 20000);
    SDL_JoystickSetVirtualButton(j, 1, SDL_PRESSED);
    events = take_events(platform);
    EXPECT_EQ(read_axis(platform, x), 20000);
    EXPECT_EQ(count_control(events, resolve_control(platform, "TestPad20 button 1")), 1);
    close_axis(platform, &x);
    // Resolving a button does not keep a device active; only open axes do.
    EXPECT_FALSE(platform.devices[size_t(index)].active) << "the button was resolved, but no axis is open";
    SDL_JoystickDetachVirtual(back.device_index);
    take_events(platform);

    std::string log = log_text();
    for (const char* line : {"TestPad20 (Test Pad 2.0)", "3 axes, 8 keys", "Adding axis \"TestPad20 axis 0\"",
                             "TestPad20 was pulled out", "TestPad20 is back"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(SdlWindow, AbsurdDevicesAreBounded) {
    open();
    // 150 axes and 600 buttons are cut to 100 and 500; a second stick named "Huge" becomes
    // "Huge#2"; a stick with neither axes nor buttons is never added.
    VirtualStick huge = attach_stick("Huge", 150, 600, 0);
    VirtualStick twin = attach_stick("Huge", 2, 2, 0);
    VirtualStick dunsel = attach_stick("Nothing", 0, 0, 0);
    take_events(platform);
    int index = device_index(platform, "Huge");
    ASSERT_GE(index, 0);
    EXPECT_EQ(platform.devices[size_t(index)].axis_count, 100);
    EXPECT_EQ(platform.devices[size_t(index)].button_count, 500);
    EXPECT_GE(device_index(platform, "Huge#2"), 0) << "a second stick of the same name";
    EXPECT_EQ(device_index(platform, "Nothing"), -1);
    AxisHandle beyond;
    // Axes are numbered 0 to 99, so 100 is beyond the last.
    EXPECT_FALSE(open_axis(platform, "Huge axis 100", &beyond));
    EXPECT_EQ(resolve_control(platform, "Huge button 256"), kNoControl) << "only 256 buttons have names";

    // More sticks than anyone plugs in: the list stops growing.
    std::vector<VirtualStick> many;
    // Huge and Huge#2 plus 30 of these make 32 sticks; the other 10 are ignored.
    for (int i = 0; i < 40; ++i) many.push_back(attach_stick("Many", 1, 1, 0));
    take_events(platform);
    int sticks = 0;
    // Devices with id 0 are not counted as sticks.
    for (const InputDevice& d : platform.devices) sticks += d.id != 0;
    EXPECT_EQ(sticks, 32);
    std::string log = log_text();
    EXPECT_NE(log.find("Wow! This thing has a lot of axes!"), std::string::npos);
    EXPECT_NE(log.find("Wow! This thing has a lot of buttons!"), std::string::npos);
    EXPECT_NE(log.find("Ignoring Dunsel device"), std::string::npos);
    EXPECT_NE(log.find("Too many joysticks; \"Many\" ignored"), std::string::npos);
    // Detaching shifts SDL's device indices: take them off from the end.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) SDL_JoystickDetachVirtual(i);
    (void)huge, (void)twin, (void)dunsel;
    take_events(platform);
    EXPECT_EQ(SDL_NumJoysticks(), 0);
}

TEST_F(SdlWindow, BadEventsFromSdlAreIgnored) {
    open();
    std::vector<SDL_Event> bad;
    auto add = [&bad](const std::function<void(SDL_Event&)>& fill) {
        SDL_Event e{};
        fill(e);
        bad.push_back(e);
    };
    // Scan codes outside SDL's range or without a key for the game; memcpy puts the raw int into
    // the enumeration field without a conversion.
    for (int32_t scancode : {0, int(SDL_SCANCODE_MODE), 511, 512, 100000, -5})
        add([scancode](SDL_Event& e) {
            e.type = SDL_KEYDOWN;
            memcpy(&e.key.keysym.scancode, &scancode, sizeof scancode);  // beyond the enumeration
        });
    add([](SDL_Event& e) {
        e.type = SDL_TEXTINPUT;
        // Every byte is a two-byte lead followed by another lead, so no character can be decoded.
        memset(e.text.text, 0xC3, sizeof e.text.text);  // every sequence cut short, no terminator
    });
    add([](SDL_Event& e) {
        e.type = SDL_TEXTINPUT;
        memcpy(e.text.text, "\xF0\x9F\x98\x80\xE2\x82", 6);  // above 255, then truncated
    });
    // Button numbers the back end has no control for.
    for (int button : {0, 6, 255})
        add([button](SDL_Event& e) {
            e.type = SDL_MOUSEBUTTONDOWN;
            e.button.button = Uint8(button);
        });
    add([](SDL_Event& e) {
        e.type = SDL_MOUSEWHEEL;
        // The most extreme wheel and motion values must neither overflow nor produce an event.
        e.wheel.y = 2147483647;
    });
    add([](SDL_Event& e) {
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = -2147483647 - 1;
    });
    add([](SDL_Event& e) {
        e.type = SDL_JOYBUTTONDOWN;
        // Stick ids and hat numbers no device has.
        e.jbutton.which = 99999;
        e.jbutton.button = 255;
    });
    add([](SDL_Event& e) {
        e.type = SDL_JOYHATMOTION;
        e.jhat.which = -1;
        e.jhat.hat = 200;
    });
    // Device-added events for indices SDL has no stick at.
    for (int which : {-1, 12345})
        add([which](SDL_Event& e) {
            e.type = SDL_JOYDEVICEADDED;
            e.jdevice.which = which;
        });
    add([](SDL_Event& e) {
        e.type = SDL_JOYDEVICEREMOVED;
        e.jdevice.which = 4242;
    });
    add([](SDL_Event& e) {
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = 0xFFFF;  // not our window
        e.window.event = SDL_WINDOWEVENT_CLOSE;
    });
    add([](SDL_Event& e) {
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_SCANCODE_X;
        // A repeat is passed on as another press, so this is the one event expected.
        e.key.repeat = 1;  // a held key repeating
    });
    for (SDL_Event& e : bad) ASSERT_EQ(SDL_PushEvent(&e), 1);
    std::vector<InputEvent> events = take_events(platform);
    ASSERT_EQ(events.size(), 1u) << "only the repeated key";
    // SDL_SCANCODE_X arrives as key 0x2D.
    EXPECT_EQ(events[0].control, key_control(0x2D));
    EXPECT_TRUE(events[0].pressed);

    // A burst larger than the queue: the queue keeps 256 and the rest are dropped.
    for (int i = 0; i < 300; ++i) {
        SDL_Event e{};
        e.type = i % 2 ? SDL_KEYUP : SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_SCANCODE_A;
        SDL_PushEvent(&e);
    }
    // The back end's pump is called directly so events fill the queue without being taken.
    platform.backend->pump_events(platform);
    EXPECT_EQ(platform.events.count, kEventQueueCapacity);
    // Exactly the capacity comes out; the surplus is gone.
    EXPECT_EQ(take_events(platform).size(), size_t(kEventQueueCapacity));
}

}  // namespace

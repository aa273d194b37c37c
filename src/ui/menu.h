#pragma once
// The front end: menu pages drawn over the running race. A page is a vertical list of items
// (buttons, choices, numbers, texts and binding rows); one is selected, keys and the mouse move
// the selection and act on it. Pages are built from the settings every time they are needed, and
// laid out in window pixels without GL, so the whole walk through the menus runs in a test.
//
// The front end never touches the race: what a page asks for (start a race, quit, connect, catch
// a binding) is left in `request` for the program to carry out after the key.
#include <string>
#include <vector>

#include "config/bindings.h"
#include "config/game_content.h"
#include "core/setting_values.h"
#include "platform/input.h"
#include "series/series.h"

struct Settings;
struct BikeSetup;

enum MenuPage {
    PageMain,
    PageNewRace,
    PagePlayback,
    PageSeries,
    PageStandings,
    PageTimeTrial,
    PageBikeSetup,
    PageSuspension,
    PageStability,
    PageControls,
    PageGraphics,
    PageAdvancedGraphics,
    PageMultiplayer,
    PageConsole,
    PageQuit,
    PageListChooser,
};
inline constexpr int kNoMenuPage = -1;
inline constexpr int kListPageEntries = 20;
inline constexpr ControlId kMenuDrag = 16;  // the main loop's code for a drag with the button held

enum class ItemKind { Button, Choice, Number, Text, Binding };

// What a button does.
enum class MenuAction {
    None,
    GoToPage,         // arg: the page
    StartRace,
    StartTimeTrial,
    PlayDemo,         // arg: index into the demo list
    ShowSeries,       // arg: index into the series list
    PrevListPage,
    NextListPage,
    ChooseOption,     // list chooser; arg: the option index
    CancelChooser,
    ApplyPreset,      // arg: GraphicsPreset
    SwitchVideoMode,
    Connect,          // "Connect" or "Disconnect"
    RequestRestart,
    SeriesEnter,
    SeriesPractice,
    SeriesReset,
};

// What the program is asked to do after a key.
enum class MenuRequest {
    None,
    StartRace,        // New Race "Start"
    StartTimeTrial,
    PlayDemo,         // request_arg: the demo's index in the demo list
    Quit,
    Connect,          // the Server text is the address; the history has been updated
    Disconnect,
    RequestRestart,
    SwitchVideoMode,
    CaptureBinding,   // request_binding is the row to catch
    TrackChosen,      // the track choice changed: settings.track follows it
    BikeChosen,       // the bike changed: rebuild its graphics list
    SetupChanged,     // a bike setup setting changed: apply it to the local rider
    GraphicsChanged,  // a setting that takes effect at once (roost, reflections)
    StartSeriesEvent, // the shown series' next event; request_arg 1 counts, 0 is practice
};

struct MenuItem {
    ItemKind kind = ItemKind::Button;
    const char* label = "";
    MenuAction action = MenuAction::None;
    int arg = 0;
    ChoiceSetting* choice = nullptr;
    NumberSetting* number = nullptr;
    TextSetting* text = nullptr;
    Binding* binding = nullptr;
    const char* chooser_title = nullptr;  // a long list: enter or a click opens the chooser
    const char* readout = nullptr;        // printf format of a physical readout after the value
    int readout_kind = -1;                // SetupReadout, for `readout`
    bool setup = false;                   // a bike setup value
    bool applies_at_once = false;         // a graphics value that takes effect at once
};

// Where an item was laid out, in window pixels (x right, y down).
struct ItemRect {
    int item = -1;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float slider_left = 0, slider_right = 0;  // numbers only
    float value_x = 0;                        // where values start
};

struct MenuLayout {
    float width = 0, height = 0;
    float line = 0;        // one text line, pixels
    float title_y = 0;     // top of the title line
    float label_x = 0, value_x = 0, slider_left = 0, slider_right = 0;
    int first_item = 0;    // the first item shown (long pages scroll)
    std::vector<ItemRect> rects;
};

struct ListChooser {
    ChoiceSetting* choice = nullptr;
    int from_page = PageMain;
    const char* title = "";
    int list_page = 0;
};

// A text setting's cursor; one at a time is edited.
struct TextCursor {
    const TextSetting* text = nullptr;
    int position = 0;
    bool insert = true;
};

struct FrontEnd {
    int page = PageMain;  // kNoMenuPage when none is on screen
    int selected = 0;     // set to 0 whenever the page changes
    bool guard = false;   // a page that just opened ignores the rest of the frame's input
    int noted_page = PageMain;

    std::string type_ahead;
    const ChoiceSetting* type_ahead_choice = nullptr;
    ListChooser chooser;
    int list_page = 0;  // Playback Race and Points Series
    TextCursor cursor;

    // What the pages show and change.
    Settings* settings = nullptr;
    BikeSetup* setup = nullptr;
    const std::vector<DemoEntry>* demos = nullptr;
    SeriesBook* series = nullptr;  // the points series and the one shown
    ChoiceSetting track_choice{"Track", "track", {}, 0};
    std::vector<std::string> track_names;  // the options' storage
    bool socket_open = false;              // "Connect" reads "Disconnect"
    const Binding* capturing = nullptr;    // the binding row whose capture runs
    std::vector<std::string> driver_info;  // the renderer's strings
    std::vector<std::string> features;     // "<feature>: Available" lines
    bool track_modified = false;           // the editor's unsaved changes, for the Quit page

    MenuRequest request = MenuRequest::None;
    int request_arg = 0;
    Binding* request_binding = nullptr;

    MenuLayout layout;
};

// The fixed keys, resolved once at start-up; typed characters arrive as their codes (0..255).
struct MenuKeys {
    ControlId up = kNoControl, down = kNoControl, left = kNoControl, right = kNoControl;
    ControlId enter = kNoControl, keypad_enter = kNoControl, click = kNoControl;
    ControlId page_up = kNoControl, page_down = kNoControl;
    ControlId backspace = kNoControl, del = kNoControl, tab = kNoControl;
};

// A text's editing keys: the arrows move the cursor within the text, backspace deletes before it
// and delete (or the character 127) at it, a printable character is inserted (or overwrites)
// while the text is shorter than its maximum. True when the text changed.
bool edit_text(TextSetting& text, TextCursor& cursor, const MenuKeys& keys, ControlId control);

// Points the front end at what it shows: the settings, the bike setup, the demos and tracks.
void init_front_end(FrontEnd& fe, Settings& settings, BikeSetup& setup,
                    const std::vector<DemoEntry>& demos, const std::vector<std::string>& track_dirs,
                    const std::vector<std::string>& track_names, const std::string& selected_dir);

// The items of a page, in order.
std::vector<MenuItem> page_items(FrontEnd& fe, int page);
const char* page_title(const FrontEnd& fe, int page);

// Opens a page (or closes the menu with kNoMenuPage): the selection goes back to 0.
void set_menu_page(FrontEnd& fe, int page);

// A pressed control with a page on screen (not "esc", which the main loop handles).
void menu_key(FrontEnd& fe, const MenuKeys& keys, ControlId control, float cursor_x, float cursor_y);

// Lays the page on screen out for a window; drawing and the mouse use the rectangles.
void layout_menu(FrontEnd& fe, int width, int height);
// The item whose rectangle strictly contains the point; -1 for none.
int menu_hit_test(const FrontEnd& fe, float x, float y);

// What a value shows to the right of its label.
std::string item_value_text(const FrontEnd& fe, const MenuItem& item);

// The page's lines of text below its items (notices, the current graphics preset, driver info).
std::vector<std::string> page_notes(FrontEnd& fe, int page);

// The series on the standings page; null when there is none.
const Series* shown_series(const FrontEnd& fe);

// Clears and returns the pending request.
MenuRequest take_menu_request(FrontEnd& fe);

// The main loop's page-change guard: noted once per frame before the tics, and set when an
// event arrives after the page changed.
void note_menu_page(FrontEnd& fe);
void check_menu_page(FrontEnd& fe);

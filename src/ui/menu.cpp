/*
 * Builds and drives a keyboard-and-pointer menu front end. page_items rebuilds a page's item list
 * from the Settings and BikeSetup that FrontEnd points to on every call, so the selection, the
 * layout rects and the hit tests share item indices rather than stored items. menu_key routes a
 * control to the selected item by its kind; edits change the settings in place and leave one
 * MenuRequest in fe.request, which the program collects with take_menu_request. set_menu_page
 * clears the layout rects, so layout_menu must run again before clicks, drags and hit tests can
 * find rows. note_menu_page and check_menu_page set a guard that makes menu_key ignore input once
 * the page has changed between them.
 */
#include "ui/menu.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bike/bike_setup.h"
#include "config/config_values.h"
#include "config/settings.h"

namespace {

// A button does its work through act_on_button, which switches on action and uses arg as the page,
// demo, series, option or preset index.
MenuItem button(const char* label, MenuAction action, int arg = 0) {
    MenuItem item;
    item.label = label;
    item.action = action;
    item.arg = arg;
    return item;
}

// Back buttons are ordinary GoToPage buttons that go to the given page.
MenuItem back_to(const char* label, int page) { return button(label, MenuAction::GoToPage, page); }

// A non-null chooser_title makes Enter or a click open the list chooser instead of stepping to the
// next option (see choice_key).
MenuItem choice(ChoiceSetting& c, const char* chooser_title = nullptr) {
    MenuItem item;
    item.kind = ItemKind::Choice;
    item.label = c.label;
    item.choice = &c;
    item.chooser_title = chooser_title;
    return item;
}

MenuItem number(NumberSetting& n) {
    MenuItem item;
    item.kind = ItemKind::Number;
    item.label = n.label;
    item.number = &n;
    return item;
}

MenuItem text(TextSetting& t) {
    MenuItem item;
    item.kind = ItemKind::Text;
    item.label = t.label;
    item.text = &t;
    return item;
}

// The setup flag makes value_changed request SetupChanged for this item.
MenuItem setup_item(MenuItem item) {
    item.setup = true;
    return item;
}

// applies_at_once makes value_changed request GraphicsChanged, but only when none of the earlier
// cases there match.
MenuItem at_once(MenuItem item) {
    item.applies_at_once = true;
    return item;
}

// A non-negative readout_kind makes item_value_text append setup_readout's text after the number.
MenuItem readout(NumberSetting& n, SetupReadout kind) {
    MenuItem item = setup_item(number(n));
    item.readout_kind = int(kind);
    return item;
}

// The rows of Customize Controls, in their order on the page.
struct ControlRow {
    // When set, index refers to special_bindings; otherwise it refers to riding_bindings.
    bool special;
    int index;
};
// Row k of this table is item k + 1 of Customize Controls, since item 0 is the back button.
constexpr ControlRow kControlRows[] = {
    {false, RideThrottle},  {false, RideFrontBrake}, {false, RideRearBrake},   {false, RideLeft},
    {false, RideRight},     {false, RideClutch},     {false, RideUpshift},     {false, RideDownshift},
    {false, RideSitDab},    {false, RideBackUp},     {false, RideLeanForward}, {false, RideLeanBackward},
    {true, KeyPause},       {true, KeyStep},         {true, KeyRewind},        {true, KeySkip},
    {true, KeyPrevious},    {true, KeyNext},         {true, KeyConsole},       {true, KeyScreenshot},
};

// A list page's entries: [first, end) of `count`.
int list_page_count(int count) { return std::max(1, (count + kListPageEntries - 1) / kListPageEntries); }

// The page is laid out as Prev, then up to kListPageEntries entries whose arg is the entry's
// absolute index in the whole list, then Next.
void add_list_page(std::vector<MenuItem>& items, int count, int list_page, MenuAction action,
                   const std::vector<const char*>& names) {
    items.push_back(button("Prev Page", MenuAction::PrevListPage));
    // Page p shows entries p*kListPageEntries up to just before (p+1)*kListPageEntries. Prev and
    // Next are present even on the first and last page, because act_on_button clamps the page.
    const int first = list_page * kListPageEntries;
    for (int i = first; i < count && i < first + kListPageEntries; ++i)
        items.push_back(button(names[size_t(i)], action, i));
    items.push_back(button("Next Page", MenuAction::NextListPage));
}

// Pages that are not lists count 0 entries, so any list paging on them stays clamped to page 0.
int list_count(const FrontEnd& fe, int page) {
    switch (page) {
        case PagePlayback: return fe.demos ? int(fe.demos->size()) : 0;
        case PageSeries: return fe.series ? int(fe.series->series.size()) : 0;
        case PageListChooser: return fe.chooser.choice ? fe.chooser.choice->count() : 0;
        default: return 0;
    }
}

// The chooser keeps its own list page, so browsing options leaves the playback or series list
// where it was.
int& list_page_of(FrontEnd& fe) { return fe.page == PageListChooser ? fe.chooser.list_page : fe.list_page; }

// Accepts printable ASCII and the upper Latin-1 range; other control ids, such as arrow keys, are
// never typed as characters.
bool printable(ControlId c) { return (c >= 32 && c < 127) || (c >= 160 && c <= 255); }

// A case-insensitive substring search by brute force; an empty needle matches anything, so an
// empty type-ahead matches the first option tried.
bool contains_without_case(const char* haystack, const std::string& needle) {
    if (needle.empty()) return true;
    const size_t n = strlen(haystack);
    for (size_t start = 0; start + needle.size() <= n; ++start) {
        size_t k = 0;
        while (k < needle.size() &&
               tolower((unsigned char)haystack[start + k]) == tolower((unsigned char)needle[k]))
            ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

// The first option from `from` on (wrapping) whose name holds the typed text; -1 when none does.
int search_options(const ChoiceSetting& c, const std::string& typed, int from) {
    // With no options the loop does not run, so there is no modulo by zero. For example, with 5
    // options and from = 3, the search order is 3, 4, 0, 1, 2.
    for (int k = 0; k < c.count(); ++k) {
        const int i = (from + k) % c.count();
        if (contains_without_case(c.options[size_t(i)], typed)) return i;
    }
    return -1;
}

// Only one request is pending at a time; a later request overwrites an earlier one that has not
// been taken.
void request(FrontEnd& fe, MenuRequest r, int arg = 0) {
    fe.request = r;
    fe.request_arg = arg;
}

// After a value changed: what the program has to do about it.
void value_changed(FrontEnd& fe, const MenuItem& item) {
    // Items are matched by pointer before flags. This lets a MenuItem that carries only a choice,
    // as the chooser builds one, still be recognised as the track or the bike. The bike and
    // stability items are also setup items, so their specific cases must come before the generic
    // setup case.
    if (item.choice == &fe.track_choice) {
        request(fe, MenuRequest::TrackChosen);
    } else if (fe.setup && item.choice == &fe.setup->bike) {
        request(fe, MenuRequest::BikeChosen);
    } else if (fe.setup && item.number == &fe.setup->stability) {
        apply_stability(*fe.setup);
        request(fe, MenuRequest::SetupChanged);
    } else if (item.setup) {
        request(fe, MenuRequest::SetupChanged);
    } else if (item.applies_at_once) {
        request(fe, MenuRequest::GraphicsChanged);
    }
}

// The chooser remembers the page it was opened from, so both Cancel and a pick return there.
void open_chooser(FrontEnd& fe, const MenuItem& item) {
    ListChooser& chooser = fe.chooser;
    chooser.choice = item.choice;
    chooser.from_page = fe.page;
    chooser.title = item.chooser_title;
    // The list page that shows the current option; "Cancel" is selected.
    chooser.list_page = std::clamp(item.choice->index / kListPageEntries, 0,
                                   list_page_count(item.choice->count()) - 1);
    set_menu_page(fe, PageListChooser);
}

// The Server text's history: page up goes one entry older, page down one newer.
void browse_server_history(FrontEnd& fe, bool older) {
    // browse_position -1 means the field shows the typed text rather than a history entry.
    ServerHistory& history = fe.settings->server_history;
    TextSetting& server = fe.settings->server_name;
    int& at = history.browse_position;
    if (older) {
        if (at >= kServerHistoryEntries - 1) return;
        int next = at + 1;
        // When the typed text already equals the newest entry, the first page-up skips to entry 1,
        // so the text visibly changes.
        if (at < 0 && history.entries[0] == server.text) next = 1;
        // Browsing older stops at the end of the history or at the first empty entry.
        if (next >= kServerHistoryEntries || history.entries[size_t(next)].empty()) return;
        at = next;
        server.text = history.entries[size_t(at)];
    } else {
        if (at < 0) return;
        --at;
        // Going newer from entry 0 sets the position back to -1 but leaves the text showing entry
        // 0.
        if (at >= 0) server.text = history.entries[size_t(at)];
    }
    // The cursor is attached to the server text and clamped, since the text's length may have
    // changed.
    fe.cursor.text = &server;
    fe.cursor.position = std::min(fe.cursor.position, int(server.text.size()));
}

// "Connect": a new address goes to the top of the history, and the menu closes.
void connect_pressed(FrontEnd& fe) {
    // While a socket is open, the same button (labelled Disconnect by page_items) asks to
    // disconnect instead.
    if (fe.socket_open) {
        request(fe, MenuRequest::Disconnect);
        return;
    }
    ServerHistory& history = fe.settings->server_history;
    const std::string& address = fe.settings->server_name.text;
    // Every entry shifts down by one and the oldest drops off. An address equal to the newest
    // entry is not added twice, but one equal to an older entry is added again.
    if (!address.empty() && address != history.entries[0]) {
        for (int i = kServerHistoryEntries - 1; i > 0; --i)
            history.entries[size_t(i)] = history.entries[size_t(i - 1)];
        history.entries[0] = address.substr(0, size_t(kServerHistoryChars));
    }
    // Browsing starts over from the typed text after each connect.
    history.browse_position = -1;
    request(fe, MenuRequest::Connect);
    set_menu_page(fe, kNoMenuPage);
}

void act_on_button(FrontEnd& fe, const MenuItem& item) {
    switch (item.action) {
        case MenuAction::None: break;
        case MenuAction::GoToPage: set_menu_page(fe, item.arg); break;
        case MenuAction::StartRace: request(fe, MenuRequest::StartRace); break;
        case MenuAction::StartTimeTrial: request(fe, MenuRequest::StartTimeTrial); break;
        case MenuAction::PlayDemo: request(fe, MenuRequest::PlayDemo, item.arg); break;
        case MenuAction::ShowSeries:
            // A series index out of range is ignored, and the page stays as it is.
            if (fe.series && item.arg >= 0 && item.arg < int(fe.series->series.size())) {
                fe.series->shown = item.arg;
                set_menu_page(fe, PageStandings);
            }
            break;
        // The argument tells the event start apart: 1 enters the next event, 0 practises it.
        case MenuAction::SeriesEnter: request(fe, MenuRequest::StartSeriesEvent, 1); break;
        case MenuAction::SeriesPractice: request(fe, MenuRequest::StartSeriesEvent, 0); break;
        case MenuAction::SeriesReset:
            // The memory only: the standings file keeps the old results until the next one.
            if (fe.series && shown_series(fe)) reset_series(fe.series->series[size_t(fe.series->shown)]);
            break;
        case MenuAction::PrevListPage:
        case MenuAction::NextListPage: {
            int& list_page = list_page_of(fe);
            const int last = list_page_count(list_count(fe, fe.page)) - 1;
            list_page = std::clamp(list_page + (item.action == MenuAction::NextListPage ? 1 : -1), 0, last);
            // The selection stays on the button, which may have moved on a shorter page.
            const std::vector<MenuItem> items = page_items(fe, fe.page);
            for (size_t i = 0; i < items.size(); ++i)
                if (items[i].action == item.action) fe.selected = int(i);
            break;
        }
        case MenuAction::ChooseOption: {
            ListChooser& chooser = fe.chooser;
            MenuItem chosen;
            chosen.choice = chooser.choice;
            if (chooser.choice) chooser.choice->index = item.arg;
            set_menu_page(fe, chooser.from_page);
            value_changed(fe, chosen);
            break;
        }
        case MenuAction::CancelChooser: set_menu_page(fe, fe.chooser.from_page); break;
        case MenuAction::ApplyPreset:
            // arg holds the GraphicsPreset value that the button was built with.
            apply_graphics_preset(*fe.settings, GraphicsPreset(item.arg));
            request(fe, MenuRequest::GraphicsChanged);
            break;
        case MenuAction::SwitchVideoMode: request(fe, MenuRequest::SwitchVideoMode); break;
        case MenuAction::Connect: connect_pressed(fe); break;
        case MenuAction::RequestRestart:
            request(fe, MenuRequest::RequestRestart);
            set_menu_page(fe, kNoMenuPage);
            break;
    }
}

// Stepping wraps in both directions; for example, index 0 stepped by -1 with 5 options gives ((-1
// % 5) + 5) % 5 = 4.
void step_choice(FrontEnd& fe, const MenuItem& item, int direction) {
    ChoiceSetting& c = *item.choice;
    fe.type_ahead.clear();
    fe.type_ahead_choice = &c;
    if (c.count() == 0) return;
    c.index = ((c.index + direction) % c.count() + c.count()) % c.count();
    value_changed(fe, item);
}

void choice_key(FrontEnd& fe, const MenuKeys& keys, const MenuItem& item, ControlId control, bool inside) {
    ChoiceSetting& c = *item.choice;
    // The type-ahead text belongs to one choice; moving to another choice discards it.
    if (fe.type_ahead_choice != &c) {
        fe.type_ahead.clear();
        fe.type_ahead_choice = &c;
    }
    const bool activate = control == keys.enter || control == keys.keypad_enter ||
                          (control == keys.click && inside);
    // On an item with a chooser, activation opens the list chooser. Otherwise Enter, a click
    // inside the row, space and right all step forward.
    if (item.chooser_title && activate) {
        open_chooser(fe, item);
    } else if (activate || control == ' ' || control == keys.right) {
        step_choice(fe, item, +1);
    } else if (control == keys.left) {
        step_choice(fe, item, -1);
    } else if (control == keys.backspace) {
        fe.type_ahead.clear();
    } else if (control == keys.tab) {
        if (c.count() == 0) return;
        // Tab finds the next option after the current one, wrapping, that matches the typed text;
        // with nothing typed, that is simply the next option.
        const int found = search_options(c, fe.type_ahead, (c.index + 1) % c.count());
        if (found >= 0 && found != c.index) {
            c.index = found;
            value_changed(fe, item);
        }
    } else if (printable(control) && c.count() > 0 && fe.type_ahead.size() < 31) {
        fe.type_ahead.push_back(char(control));
        const int found = search_options(c, fe.type_ahead, c.index);
        if (found < 0) {
            fe.type_ahead.pop_back();
        } else if (found != c.index) {
            c.index = found;
            value_changed(fe, item);
        }
    }
}

void set_number(FrontEnd& fe, const MenuItem& item, double value) {
    NumberSetting& n = *item.number;
    // Out-of-range values are clamped, and an unchanged value does nothing, so pressing at a limit
    // sends no request.
    value = std::clamp(value, n.min, n.max);
    if (value == n.value) return;
    n.value = value;
    value_changed(fe, item);
}

void number_key(FrontEnd& fe, const MenuKeys& keys, const MenuItem& item, ControlId control, float x, float y) {
    NumberSetting& n = *item.number;
    if (control == keys.left) {
        set_number(fe, item, n.value - n.step);
    } else if (control == keys.right) {
        set_number(fe, item, n.value + n.step);
    } else if (control == keys.click || control == kMenuDrag) {
        // Only the selected row's rect is used; if that row is scrolled out of the layout, the
        // click does nothing.
        for (const ItemRect& r : fe.layout.rects) {
            if (r.item != fe.selected) continue;
            const float slack = 15;
            // A click up to 15 units beyond either end of the slider still counts; set_number
            // clamps the resulting value into range.
            if (y <= r.y0 || y >= r.y1 || x < r.slider_left - slack || x > r.slider_right + slack) return;
            const double span = r.slider_right - r.slider_left;
            if (span <= 0 || n.step <= 0) return;
            // For example, with a slider 100 units wide, min 0, max 10 and step 0.5, a click 37
            // units in gives 0.37 * 10 / 0.5 = 7.4, which rounds to 7 steps, so the value is 3.5.
            const double steps = std::round((x - r.slider_left) / span * (n.max - n.min) / n.step);
            set_number(fe, item, n.min + steps * n.step);
        }
    } else if (control == '*' && fe.setup && &n == &fe.setup->stability) {
        set_menu_page(fe, PageStability);
    }
}

void text_key(FrontEnd& fe, const MenuKeys& keys, const MenuItem& item, ControlId control) {
    // On the Multiplayer page, page up and page down browse the server history instead of editing.
    if (fe.page == PageMultiplayer && (control == keys.page_up || control == keys.page_down)) {
        browse_server_history(fe, control == keys.page_up);
        return;
    }
    if (edit_text(*item.text, fe.cursor, keys, control)) value_changed(fe, item);
}

// "down" and "up": the next or previous item, clamped to the page.
void move_selection(FrontEnd& fe, int direction) {
    // The items are rebuilt only to count them; the selection stops at the first and last item
    // rather than wrapping.
    const int count = int(page_items(fe, fe.page).size());
    if (count == 0) return;
    fe.selected = std::clamp(fe.selected + direction, 0, count - 1);
}

}  // namespace

// Switching to another text puts the cursor at that text's end. The function returns true only
// when the text changed, so cursor moves never call value_changed.
bool edit_text(TextSetting& t, TextCursor& cursor, const MenuKeys& keys, ControlId control) {
    if (cursor.text != &t) {
        cursor.text = &t;
        cursor.position = int(t.text.size());
    }
    // The clamp guards against the text having changed length elsewhere, such as through history
    // browsing.
    cursor.position = std::clamp(cursor.position, 0, int(t.text.size()));
    const size_t at = size_t(cursor.position);
    if (control == keys.left) {
        cursor.position = std::max(0, cursor.position - 1);
    } else if (control == keys.right) {
        cursor.position = std::min(int(t.text.size()), cursor.position + 1);
    } else if (control == keys.backspace) {
        if (at == 0) return false;
        t.text.erase(at - 1, 1);
        --cursor.position;
        return true;
    } else if (control == 127 || control == keys.del) {
        if (at >= t.text.size()) return false;
        t.text.erase(at, 1);
        return true;
    } else if (printable(control)) {
        // Insert mode respects max_length. Overwrite mode replaces the character under the cursor,
        // and at the end of the text it appends within max_length. Otherwise the key is refused
        // and the cursor stays where it is.
        if (cursor.insert && int(t.text.size()) < t.max_length) {
            t.text.insert(at, 1, char(control));
        } else if (!cursor.insert && at < t.text.size()) {
            t.text[at] = char(control);
        } else if (!cursor.insert && int(t.text.size()) < t.max_length) {
            t.text.push_back(char(control));
        } else {
            return false;
        }
        ++cursor.position;
        return true;
    }
    return false;
}

void init_front_end(FrontEnd& fe, Settings& s, BikeSetup& setup, const std::vector<DemoEntry>& demos,
                    const std::vector<std::string>& track_dirs,
                    const std::vector<std::string>& track_names, const std::string& selected_dir) {
    fe.settings = &s;
    fe.setup = &setup;
    fe.demos = &demos;
    fe.track_names = track_names;
    fe.track_choice.options.clear();
    // The options point into fe.track_names, copied just above, so they stay valid only while that
    // vector is not changed.
    for (const std::string& name : fe.track_names) fe.track_choice.options.push_back(name.c_str());
    fe.track_choice.index = 0;
    for (size_t i = 0; i < track_dirs.size(); ++i)
        if (track_dirs[i] == selected_dir) fe.track_choice.index = int(i);
}

const char* page_title(const FrontEnd& fe, int page) {
    switch (page) {
        case PageMain: return "Main Menu";
        case PageNewRace: return "New Race";
        case PagePlayback: return "Playback Race";
        case PageSeries: return "Points Series";
        case PageStandings: {
            const Series* series = shown_series(fe);
            // The standings page is titled with the shown series' title.
            return series ? series->title.c_str() : "Series Standings";
        }
        case PageTimeTrial: return "Time Trial";
        case PageBikeSetup: return "Bike Setup";
        case PageSuspension: return "Suspension and Gearing";
        case PageStability: return "Advanced Stability Setup";
        case PageControls: return "Customize Controls";
        case PageGraphics: return "Graphics/Sound Setup";
        case PageAdvancedGraphics: return "Advanced Graphics Setup";
        case PageMultiplayer: return "Multiplayer";
        case PageConsole: return "Console";
        case PageQuit: return "Quit";
        case PageListChooser: return fe.chooser.title ? fe.chooser.title : "";
        default: return "";
    }
}

std::vector<MenuItem> page_items(FrontEnd& fe, int page) {
    std::vector<MenuItem> items;
    // Without settings or a bike setup, every page is empty.
    if (!fe.settings || !fe.setup) return items;
    Settings& s = *fe.settings;
    BikeSetup& b = *fe.setup;
    switch (page) {
        case PageMain:
            items = {button("New Race", MenuAction::GoToPage, PageNewRace),
                     button("Playback Race", MenuAction::GoToPage, PagePlayback),
                     button("Points Series", MenuAction::GoToPage, PageSeries),
                     button("Time Trial", MenuAction::GoToPage, PageTimeTrial),
                     button("Multiplayer", MenuAction::GoToPage, PageMultiplayer),
                     button("Bike Setup", MenuAction::GoToPage, PageBikeSetup),
                     button("Graphics/Sound Setup", MenuAction::GoToPage, PageGraphics),
                     button("Customize Controls", MenuAction::GoToPage, PageControls),
                     button("Quit", MenuAction::GoToPage, PageQuit)};
            break;
        case PageNewRace:
            items = {back_to("Back to Main Menu", PageMain), button("Start", MenuAction::StartRace),
                     choice(fe.track_choice, "Choose Track"), choice(s.record_demo), choice(s.robot_skill),
                     number(s.minutes), number(s.laps)};
            // Each gate setting adds one choice row after the fixed rows.
            for (ChoiceSetting& gate : s.gates) items.push_back(choice(gate));
            break;
        case PagePlayback: {
            items = {back_to("Back to Main Menu", PageMain), choice(s.playback_mode)};
            std::vector<const char*> names;
            if (fe.demos)
                for (const DemoEntry& d : *fe.demos) names.push_back(d.shown_name.c_str());
            add_list_page(items, int(names.size()), fe.list_page, MenuAction::PlayDemo, names);
            break;
        }
        case PageSeries: {
            items = {back_to("Back to Main Menu", PageMain)};
            std::vector<const char*> names;
            if (fe.series)
                for (const Series& series : fe.series->series) names.push_back(series.title.c_str());
            add_list_page(items, int(names.size()), fe.list_page, MenuAction::ShowSeries, names);
            break;
        }
        case PageStandings:
            items = {back_to("Back to Points Series List", PageSeries),
                     button("Enter Next Event", MenuAction::SeriesEnter),
                     button("Practice Next Event", MenuAction::SeriesPractice),
                     button("Reset Points", MenuAction::SeriesReset)};
            break;
        case PageTimeTrial:
            items = {back_to("Back to Main Menu", PageMain), button("Start", MenuAction::StartTimeTrial),
                     choice(fe.track_choice, "Choose Track"), number(s.ghost_fade_distance),
                     choice(s.time_trial_abort)};
            break;
        case PageBikeSetup:
            items = {back_to("Back to Main Menu", PageMain),
                     button("Suspension and Gearing", MenuAction::GoToPage, PageSuspension),
                     button("Advanced Stability Setup", MenuAction::GoToPage, PageStability),
                     setup_item(choice(b.bike, "Choose Bike")),
                     setup_item(text(b.number)),
                     setup_item(text(b.name)),
                     setup_item(choice(b.rider_texture.choice, "Choose Riding Gear")),
                     setup_item(choice(b.head_texture.choice, "Choose Helmet")),
                     setup_item(choice(b.bike_texture.choice, "Choose Bike Graphics")),
                     setup_item(choice(b.wheel_texture.choice, "Choose Wheel Graphics")),
                     setup_item(number(b.stability))};
            for (NumberSetting* n : {&b.auto_clutch_rpms, &b.brake_torque, &b.rear_brake_torque, &b.max_dab_speed})
                items.push_back(setup_item(number(*n)));
            for (ChoiceSetting* c : {&b.arcade, &b.front_brake, &b.rear_brake, &b.stop_wheelies, &b.auto_shift,
                                     &b.auto_dab, &b.sticky_dab, &b.auto_align, &b.reverse_steering,
                                     &b.lean_indicator})
                items.push_back(setup_item(choice(*c)));
            break;
        case PageSuspension:
            items = {back_to("Back to Bike Setup Menu", PageBikeSetup)};
            for (NumberSetting* n : {&b.fork_compression, &b.fork_slow_compression, &b.fork_rebound,
                                     &b.fork_slow_rebound})
                items.push_back(setup_item(number(*n)));
            items.push_back(readout(b.fork_spring_rate, SetupReadout::ForkSpring));
            items.push_back(readout(b.fork_preload, SetupReadout::ForkPreload));
            items.push_back(readout(b.fork_oil_level, SetupReadout::ForkOilLevel));
            for (NumberSetting* n : {&b.shock_compression, &b.shock_slow_compression, &b.shock_rebound,
                                     &b.shock_slow_rebound})
                items.push_back(setup_item(number(*n)));
            items.push_back(readout(b.shock_spring_rate, SetupReadout::ShockSpring));
            items.push_back(readout(b.shock_preload, SetupReadout::ShockPreload));
            items.push_back(readout(b.front_sprocket, SetupReadout::FrontSprocket));
            items.push_back(readout(b.rear_sprocket, SetupReadout::RearSprocket));
            for (NumberSetting* n : {&b.rider_yspring, &b.rider_ydamping, &b.rider_zspring, &b.rider_zdamping,
                                     &b.rider_mass_distribution})
                items.push_back(setup_item(number(*n)));
            break;
        case PageStability:
            items = {back_to("Back to Bike Setup Menu", PageBikeSetup)};
            for (NumberSetting* n :
                 {&b.leveling, &b.roll_damping, &b.roll_limit_angle, &b.roll_limit_factor, &b.steering_damping,
                  &b.steering_strength, &b.max_steering_force, &b.direct_steering, &b.slow_damping_speed,
                  &b.slow_damping_factor, &b.land_damping_falloff, &b.land_damping_factor, &b.full_lock_speed,
                  &b.restricted_lock_speed, &b.restricted_lock})
                items.push_back(setup_item(number(*n)));
            break;
        case PageControls:
            items = {back_to("Back to Main Menu", PageMain)};
            for (const ControlRow& row : kControlRows) {
                MenuItem item;
                item.kind = ItemKind::Binding;
                item.binding = row.special ? &s.special_bindings[size_t(row.index)]
                                           : &s.riding_bindings[size_t(row.index)];
                item.label = item.binding->label;
                items.push_back(item);
            }
            break;
        case PageGraphics:
            items = {back_to("Back to Main Menu", PageMain),
                     button("Advanced Graphics Setup", MenuAction::GoToPage, PageAdvancedGraphics),
                     button("Use Compatibility Settings", MenuAction::ApplyPreset, PresetCompatibility),
                     button("Use High FPS Settings", MenuAction::ApplyPreset, PresetHighFps),
                     button("Use Normal Settings", MenuAction::ApplyPreset, PresetNormal),
                     button("Use High Detail Settings", MenuAction::ApplyPreset, PresetHighDetail),
                     choice(s.video_mode),
                     button("Switch To Selected Mode Now", MenuAction::SwitchVideoMode),
                     choice(s.hide_rider),
                     choice(s.rigid_camera)};
            for (NumberSetting* n : {&s.fov, &s.first_person_height, &s.first_person_angle, &s.third_person_height,
                                     &s.third_person_distance, &s.volume, &s.comp_volume})
                items.push_back(number(*n));
            break;
        case PageAdvancedGraphics:
            items = {back_to("Back to Graphics/Sound Menu", PageGraphics), number(s.ground_detail),
                     number(s.ground_texture_detail), choice(s.ground_texture_dim), choice(s.ground_mipmaps),
                     choice(s.texture_compress), choice(s.render_texture), choice(s.use_shader),
                     number(s.model_detail), number(s.model_texture_detail), at_once(number(s.roost_density)),
                     number(s.reshade_delay), choice(s.lens_flare), at_once(choice(s.reflections))};
            break;
        case PageMultiplayer:
            items = {back_to("Back to Main Menu", PageMain),
                     button(fe.socket_open ? "Disconnect" : "Connect", MenuAction::Connect),
                     button("Request Restart", MenuAction::RequestRestart), text(s.server_name)};
            break;
        case PageListChooser: {
            items = {button("Cancel", MenuAction::CancelChooser)};
            std::vector<const char*> names;
            // The chooser lists the options of whichever choice opened it.
            if (fe.chooser.choice) names = fe.chooser.choice->options;
            add_list_page(items, int(names.size()), fe.chooser.list_page, MenuAction::ChooseOption, names);
            break;
        }
        default: break;  // the console and the quit page have no items
    }
    return items;
}

void set_menu_page(FrontEnd& fe, int page) {
    if (page == PagePlayback || page == PageSeries) {
        // The list page resets whenever another page switches to Playback or Series, including a
        // return from Standings; it is kept only when the page is set to itself.
        if (fe.page != page) fe.list_page = 0;
    }
    fe.page = page;
    fe.selected = 0;
    fe.type_ahead.clear();
    fe.type_ahead_choice = nullptr;
    // All per-page editing state is dropped, and the cleared rects mean clicks find no row until
    // layout_menu runs again.
    fe.cursor = TextCursor{};
    fe.layout.rects.clear();
}

void menu_key(FrontEnd& fe, const MenuKeys& keys, ControlId control, float x, float y) {
    // While the guard is set, input is ignored until note_menu_page clears it.
    if (fe.page == kNoMenuPage || fe.guard) return;
    // Any control on the quit page asks the program to quit.
    if (fe.page == PageQuit) {
        request(fe, MenuRequest::Quit);
        return;
    }
    if (control == keys.down || control == keys.up) {
        move_selection(fe, control == keys.down ? 1 : -1);
        return;
    }
    const std::vector<MenuItem> items = page_items(fe, fe.page);
    if (fe.selected < 0 || fe.selected >= int(items.size())) return;
    const MenuItem& item = items[size_t(fe.selected)];
    bool inside = false;
    for (const ItemRect& r : fe.layout.rects)
        if (r.item == fe.selected) inside = x > r.x0 && x < r.x1 && y > r.y0 && y < r.y1;
    switch (item.kind) {
        case ItemKind::Button:
            if (control == keys.enter || control == keys.keypad_enter || control == ' ' ||
                (control == keys.click && inside))
                act_on_button(fe, item);
            break;
        case ItemKind::Choice: choice_key(fe, keys, item, control, inside); break;
        case ItemKind::Number: number_key(fe, keys, item, control, x, y); break;
        case ItemKind::Text: text_key(fe, keys, item, control); break;
        case ItemKind::Binding:
            if (control == keys.enter || control == keys.keypad_enter || control == ' ' ||
                (control == keys.click && inside)) {
                // The program receives the binding to capture through request_binding together
                // with this request.
                request(fe, MenuRequest::CaptureBinding);
                fe.request_binding = item.binding;
            }
            break;
    }
}

void layout_menu(FrontEnd& fe, int width, int height) {
    MenuLayout& l = fe.layout;
    l.width = float(width);
    l.height = float(height);
    l.line = std::max(8.0f, float(height) / 30);
    l.title_y = l.line * 1.5f;
    l.label_x = float(width) * 0.12f;
    l.value_x = float(width) * 0.55f;
    l.slider_left = l.value_x;
    l.slider_right = l.value_x + float(width) * 0.2f;
    l.rects.clear();
    const std::vector<MenuItem> items = page_items(fe, fe.page);
    const int count = int(items.size());
    // Rows reach the values where a page has any; a page of buttons keeps them short.
    bool values = false;
    for (const MenuItem& item : items) values = values || item.kind != ItemKind::Button;
    // Rows from under the title to a few lines above the bottom; long pages scroll to keep the
    // selection in view.
    const float top = l.title_y + l.line * 2;
    const int rows = std::max(1, int((float(height) - top) / l.line) - 4);
    // The window of visible rows scrolls just enough to contain the selection, then is clamped so
    // that it does not run past the last item.
    if (fe.selected < l.first_item) l.first_item = fe.selected;
    if (fe.selected >= l.first_item + rows) l.first_item = fe.selected - rows + 1;
    l.first_item = std::clamp(l.first_item, 0, std::max(0, count - rows));
    if (count <= rows) l.first_item = 0;
    for (int i = l.first_item; i < count && i < l.first_item + rows; ++i) {
        ItemRect r;
        r.item = i;
        r.x0 = l.label_x - l.line * 0.5f;
        // When any row has a value, rows stretch to 90% of the width so that clicks reach the
        // value and the slider.
        r.x1 = values ? float(width) * 0.9f : l.value_x - l.line;
        r.y0 = top + float(i - l.first_item) * l.line;
        r.y1 = r.y0 + l.line;
        r.value_x = l.value_x;
        r.slider_left = l.slider_left;
        r.slider_right = l.slider_right;
        l.rects.push_back(r);
    }
}

// Returns the item index under the point, or -1 when the point is in no laid-out row.
int menu_hit_test(const FrontEnd& fe, float x, float y) {
    for (const ItemRect& r : fe.layout.rects)
        if (x > r.x0 && x < r.x1 && y > r.y0 && y < r.y1) return r.item;
    return -1;
}

std::string item_value_text(const FrontEnd& fe, const MenuItem& item) {
    char buffer[160];
    switch (item.kind) {
        case ItemKind::Button: return "";
        case ItemKind::Choice:
            return item.choice->count() > 0 ? std::string(item.choice->name()) : std::string("default");
        case ItemKind::Number: {
            const NumberSetting& n = *item.number;
            // Whole steps show as whole numbers; fine steps with the digits they need.
            if (n.step >= 1 && n.value == std::floor(n.value)) snprintf(buffer, sizeof buffer, "%.0f", n.value);
            else if (n.step >= 0.1) snprintf(buffer, sizeof buffer, "%.1f", n.value);
            else if (n.step >= 0.01) snprintf(buffer, sizeof buffer, "%.2f", n.value);
            else snprintf(buffer, sizeof buffer, "%.4f", n.value);
            std::string shown = buffer;
            if (item.readout_kind >= 0 && fe.setup)
                shown += "  (" + setup_readout(SetupReadout(item.readout_kind), fe.setup->bike.index, n.value) + ")";
            return shown;
        }
        case ItemKind::Text: return item.text->text;
        case ItemKind::Binding: {
            const Binding& b = *item.binding;
            // The binding currently being captured shows a prompt instead of its key.
            if (fe.capturing == &b) return "<<PRESS A KEY>>";
            // An axis binding shows its direction from the sign of max.
            if (b.axis_name) return std::string(b.axis_name) + (b.max >= 0 ? " (Positive)" : " (Negative)");
            if (b.key_name) return b.key_name;
            return "None";
        }
    }
    return "";
}

std::vector<std::string> page_notes(FrontEnd& fe, int page) {
    std::vector<std::string> notes;
    switch (page) {
        case PagePlayback:
            if (!fe.demos || fe.demos->empty()) notes.push_back("No demos yet: race with Record Demo on to make one");
            break;
        case PageSeries:
            if (!fe.series || fe.series->series.empty()) notes.push_back("No points series are installed");
            break;
        case PageGraphics: {
            const int preset = matching_graphics_preset(*fe.settings);
            // A negative result means the settings match no preset, so the note says Custom.
            notes.push_back(std::string("Current Settings: ") +
                            (preset >= 0 ? kGraphicsPresetNames[preset] : "Custom"));
            notes.push_back("Some settings will not take effect until next restart");
            notes.push_back("Driver info:");
            for (const std::string& line : fe.driver_info) notes.push_back("  " + line);
            break;
        }
        case PageAdvancedGraphics:
            for (const std::string& line : fe.features) notes.push_back(line);
            break;
        case PageControls:
            notes.push_back("Enter on a row, then press the key (or move the control) to use; Esc keeps it");
            break;
        default: break;
    }
    return notes;
}

const Series* shown_series(const FrontEnd& fe) {
    // Returns null when there are no series or the shown index is out of range.
    if (!fe.series || fe.series->shown < 0 || fe.series->shown >= int(fe.series->series.size())) return nullptr;
    return &fe.series->series[size_t(fe.series->shown)];
}

MenuRequest take_menu_request(FrontEnd& fe) {
    // Taking the request clears it, so each request is acted on once.
    const MenuRequest r = fe.request;
    fe.request = MenuRequest::None;
    return r;
}

// Records the page and lifts the guard.
void note_menu_page(FrontEnd& fe) {
    fe.noted_page = fe.page;
    fe.guard = false;
}

void check_menu_page(FrontEnd& fe) {
    // A page change since note_menu_page sets the guard, which makes menu_key ignore input until
    // the page is noted again.
    if (fe.page != fe.noted_page) {
        fe.noted_page = fe.page;
        fe.guard = true;
    }
}

// The front end's pages driven by keys and the mouse, without a window: pages are laid out in
// pixels for a 1280x720 window exactly as the drawing lays them out.
#include "ui/menu.h"

#include <gtest/gtest.h>

#include <string>

#include "bike/bike_setup.h"
#include "config/settings.h"
#include "support/menu_test_keys.h"

namespace {

struct Menus : testing::Test {
    Settings s;
    BikeSetup setup;
    std::vector<DemoEntry> demos;
    FrontEnd fe;
    MenuKeys keys = menu_test_keys();

    void SetUp() override {
        for (int i = 0; i < 43; ++i)
            demos.push_back(DemoEntry{"demos/d" + std::to_string(i) + ".qxdemo", "d" + std::to_string(i)});
        init_front_end(fe, s, setup, demos, {"hilltop", "rabbithill", "sandpit"},
                       {"Hill Top", "Rabbit Hill", "Sand Pit"}, "rabbithill");
        layout_menu(fe, 1280, 720);
    }
    void press(ControlId c, int times = 1) {
        for (int i = 0; i < times; ++i) {
            menu_key(fe, keys, c, 0, 0);
            layout_menu(fe, 1280, 720);
        }
    }
    void type(const std::string& text) {
        for (char c : text) press(ControlId((unsigned char)c));
    }
    // Selects the item with this label on the page on screen.
    void select(const std::string& label) {
        const std::vector<MenuItem> items = page_items(fe, fe.page);
        for (size_t i = 0; i < items.size(); ++i)
            if (label == items[i].label) {
                fe.selected = int(i);
                layout_menu(fe, 1280, 720);
                return;
            }
        FAIL() << "no item " << label << " on " << page_title(fe, fe.page);
    }
    std::string selected_label() { return page_items(fe, fe.page)[size_t(fe.selected)].label; }
    const ItemRect& rect_of_selected() {
        for (const ItemRect& r : fe.layout.rects)
            if (r.item == fe.selected) return r;
        static ItemRect none;
        ADD_FAILURE() << "selected item not laid out";
        return none;
    }
};

// Every page of the main menu opens with its first item selected and its "Back" item returns
// to the main menu with the selection back at the top; the keys alone walk the whole tree.
TEST_F(Menus, TheKeyboardWalksEveryPageAndBack) {
    struct Row {
        int main_item;
        int page;
        const char* first_label;
        size_t items;
    };
    const Row rows[] = {
        {0, PageNewRace, "Back to Main Menu", 7 + 40},
        {1, PagePlayback, "Back to Main Menu", 2 + 1 + 20 + 1},
        {2, PageSeries, "Back to Main Menu", 3},
        {3, PageTimeTrial, "Back to Main Menu", 5},
        {4, PageMultiplayer, "Back to Main Menu", 4},
        {5, PageBikeSetup, "Back to Main Menu", 25},
        {6, PageGraphics, "Back to Main Menu", 17},
        {7, PageControls, "Back to Main Menu", 21},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.first_label + std::to_string(row.page));
        ASSERT_EQ(fe.page, PageMain);
        press(keys.down, row.main_item);
        press(keys.enter);
        EXPECT_EQ(fe.page, row.page);
        EXPECT_EQ(fe.selected, 0);
        EXPECT_EQ(page_items(fe, fe.page).size(), row.items);
        EXPECT_EQ(selected_label(), row.first_label);
        press(keys.enter);
        EXPECT_EQ(fe.page, PageMain);
        EXPECT_EQ(fe.selected, 0);
    }
    // The sub-pages of Bike Setup and Graphics return to their parents.
    const std::pair<int, const char*> nested[] = {{PageSuspension, "Back to Bike Setup Menu"},
                                                  {PageStability, "Back to Bike Setup Menu"},
                                                  {PageAdvancedGraphics, "Back to Graphics/Sound Menu"}};
    for (const auto& [page, back] : nested) {
        set_menu_page(fe, page);
        EXPECT_EQ(selected_label(), back);
        press(keys.enter);
        EXPECT_EQ(fe.page, page == PageAdvancedGraphics ? PageGraphics : PageBikeSetup);
    }
    // "down" and "up" stop at the page's ends; Quit waits for any key.
    set_menu_page(fe, PageMain);
    press(keys.up);
    EXPECT_EQ(fe.selected, 0);
    press(keys.down, 20);
    EXPECT_EQ(selected_label(), "Quit");
    press(' ');
    EXPECT_EQ(fe.page, PageQuit);
    EXPECT_EQ(take_menu_request(fe), MenuRequest::None);
    press('y');
    EXPECT_EQ(take_menu_request(fe), MenuRequest::Quit);
}

TEST_F(Menus, StartButtonsAskTheProgramAndChangeNothingThemselves) {
    set_menu_page(fe, PageTimeTrial);
    select("Start");
    press(keys.keypad_enter);
    EXPECT_EQ(take_menu_request(fe), MenuRequest::StartTimeTrial);
    set_menu_page(fe, PageNewRace);
    select("Start");
    press(keys.enter);
    EXPECT_EQ(take_menu_request(fe), MenuRequest::StartRace);
    set_menu_page(fe, PagePlayback);
    select("d3");
    press(keys.enter);
    EXPECT_EQ(take_menu_request(fe), MenuRequest::PlayDemo);
    EXPECT_EQ(fe.request_arg, 3);
}

// Points Series lists the series by title; one chosen shows its standings page, whose event
// buttons ask the program with counting or practice, and "Reset Points" clears the results
// held in memory.
TEST_F(Menus, TheSeriesPagesShowStandingsAndAskForEvents) {
    SeriesBook book;
    for (const char* title : {"Spring Cup", "Autumn Cup"}) {
        Series series;
        series.title = title;
        series.entrant_numbers = {21};
        series.events.resize(2);
        series.completed = 1;
        book.series.push_back(series);
    }
    fe.series = &book;
    set_menu_page(fe, PageSeries);
    select("Autumn Cup");
    press(keys.enter);
    EXPECT_EQ(fe.page, PageStandings);
    EXPECT_EQ(book.shown, 1);
    EXPECT_STREQ(page_title(fe, fe.page), "Autumn Cup");
    const std::pair<const char*, int> starts[] = {{"Enter Next Event", 1}, {"Practice Next Event", 0}};
    for (const auto& [label, counting] : starts) {
        select(label);
        press(keys.enter);
        EXPECT_EQ(take_menu_request(fe), MenuRequest::StartSeriesEvent);
        EXPECT_EQ(fe.request_arg, counting);
    }
    select("Reset Points");
    press(keys.enter);
    EXPECT_EQ(take_menu_request(fe), MenuRequest::None);
    EXPECT_EQ(book.series[1].completed, 0);
    EXPECT_EQ(book.series[0].completed, 1);
    select("Back to Points Series List");
    press(keys.enter);
    EXPECT_EQ(fe.page, PageSeries);
}

// Choices: right and enter step forward and wrap, left back; typing searches the names from the
// current option on, without case, and a letter that matches nothing is not kept.
TEST_F(Menus, ChoiceKeysStepAndTypeAhead) {
    set_menu_page(fe, PageNewRace);
    select("Robot Skill");
    press(keys.right);
    EXPECT_EQ(s.robot_skill.index, 1);
    press(keys.right, 2);
    EXPECT_EQ(s.robot_skill.index, 0) << "wraps";
    press(keys.left);
    EXPECT_EQ(s.robot_skill.index, 2);
    type("nov");
    EXPECT_EQ(s.robot_skill.index, 0);
    EXPECT_EQ(fe.type_ahead, "nov");
    type("q");
    EXPECT_EQ(fe.type_ahead, "nov") << "a letter matching nothing is taken off again";
    EXPECT_EQ(s.robot_skill.index, 0);

    // Bike: two letters pick the first bike holding them; backspace clears the typed text and
    // keeps the bike; tab moves on to the next bike holding it.
    set_menu_page(fe, PageBikeSetup);
    select("Bike");
    const int start = setup.bike.index;
    type("Kx");
    const std::string first = setup.bike.name();
    EXPECT_NE(first.find("kx"), std::string::npos) << first;
    for (int i = start; i != setup.bike.index; i = (i + 1) % setup.bike.count())
        EXPECT_EQ(std::string(setup.bike.options[size_t(i)]).find("kx"), std::string::npos)
            << "an earlier match was skipped";
    EXPECT_EQ(take_menu_request(fe), MenuRequest::BikeChosen);
    press(keys.tab);
    EXPECT_NE(std::string(setup.bike.name()), first);
    EXPECT_NE(std::string(setup.bike.name()).find("kx"), std::string::npos);
    const int chosen = setup.bike.index;
    press(keys.backspace);
    EXPECT_EQ(fe.type_ahead, "");
    EXPECT_EQ(setup.bike.index, chosen);
}

// A long list opens the chooser on the page that shows the current option with "Cancel"
// selected; its pages move and clamp, entries missing on a short last page are skipped, and
// choosing sets the option and goes back.
TEST_F(Menus, TheListChooserPagesAndChooses) {
    set_menu_page(fe, PageBikeSetup);
    select("Bike");
    setup.bike.index = 45;
    press(keys.enter);
    ASSERT_EQ(fe.page, PageListChooser);
    EXPECT_STREQ(page_title(fe, fe.page), "Choose Bike");
    EXPECT_EQ(fe.selected, 0);
    EXPECT_EQ(fe.chooser.list_page, 2);
    std::vector<MenuItem> items = page_items(fe, fe.page);
    EXPECT_EQ(std::string(items[1].label), "Prev Page");
    EXPECT_EQ(std::string(items[2 + 5].label), setup.bike.options[45]);

    select("Next Page");
    press(keys.enter, 5);
    EXPECT_EQ(fe.chooser.list_page, 3) << "clamped at the last of 80 / 20 pages";
    select("Prev Page");
    press(keys.enter, 9);
    EXPECT_EQ(fe.chooser.list_page, 0);
    select("Cancel");
    press(keys.enter);
    EXPECT_EQ(fe.page, PageBikeSetup);
    EXPECT_EQ(setup.bike.index, 45);

    // The playback list: 43 demos, so the last page holds 3; "down" from its third entry goes
    // to "Next Page".
    set_menu_page(fe, PagePlayback);
    select("Next Page");
    press(keys.enter, 2);
    EXPECT_EQ(fe.list_page, 2);
    select("d42");
    press(keys.down);
    EXPECT_EQ(selected_label(), "Next Page");

    // The track: chosen through the chooser, and the program is told.
    set_menu_page(fe, PageTimeTrial);
    select("Track");
    press(keys.enter);
    ASSERT_EQ(fe.page, PageListChooser);
    select("Sand Pit");
    press(keys.enter);
    EXPECT_EQ(fe.page, PageTimeTrial);
    EXPECT_EQ(fe.track_choice.index, 2);
    EXPECT_EQ(take_menu_request(fe), MenuRequest::TrackChosen);
}

// Numbers: the arrows step within the range; a click on the slider sets the value from where
// it falls, with 15 pixels of slack at each end, and nothing outside that.
TEST_F(Menus, NumberArrowsAndSliderClicks) {
    set_menu_page(fe, PageGraphics);
    select("Field Of View");
    press(keys.right);
    EXPECT_EQ(s.fov.value, 111);
    s.fov.value = 170;
    press(keys.right);
    EXPECT_EQ(s.fov.value, 170);
    const ItemRect r = rect_of_selected();
    const float y = (r.y0 + r.y1) / 2;
    struct Click {
        float x;
        double value;
    };
    const Click clicks[] = {{r.slider_left, 10},
                            {r.slider_right + 15, 170},
                            {r.slider_left - 14, 10},
                            {(r.slider_left + r.slider_right) / 2, 90},
                            {r.slider_right + 40, 90}};  // outside the slack: unchanged
    for (const Click& c : clicks) {
        menu_key(fe, keys, kControlMouseLeft, c.x, y);
        EXPECT_EQ(s.fov.value, c.value) << "x " << c.x;
    }
    menu_key(fe, keys, kMenuDrag, r.slider_right, y);
    EXPECT_EQ(s.fov.value, 170) << "a drag moves it too";
}

// Texts: the cursor moves within the text; backspace and delete; typing stops at the maximum.
TEST_F(Menus, TextEditingIsBoundedByTheSettingsLength) {
    set_menu_page(fe, PageBikeSetup);
    select("Number");
    setup.number.text = "12";
    type("3");
    EXPECT_EQ(setup.number.text, "123");
    type("4");
    EXPECT_EQ(setup.number.text, "123") << "three characters at most";
    press(keys.left, 2);
    press(keys.backspace);
    EXPECT_EQ(setup.number.text, "23");
    press(keys.del);
    EXPECT_EQ(setup.number.text, "3") << "delete takes the character at the cursor";
    press(keys.right, 5);
    type("7");
    EXPECT_EQ(setup.number.text, "37");
    EXPECT_EQ(take_menu_request(fe), MenuRequest::SetupChanged);

    select("Name");
    setup.name.text.clear();
    type(std::string(100, 'a'));
    EXPECT_EQ(setup.name.text.size(), 63u);
}

// The server history: "Connect" puts a new address on top (the oldest falls off) and closes the
// menu; page up and page down browse it in the Server text.
TEST_F(Menus, ConnectKeepsTheServerHistory) {
    for (int i = 0; i < kServerHistoryEntries; ++i) s.server_history.entries[size_t(i)] = "old" + std::to_string(i);
    set_menu_page(fe, PageMultiplayer);
    select("Server");
    s.server_name.text = "race.example.org";
    select("Connect");
    press(keys.enter);
    EXPECT_EQ(take_menu_request(fe), MenuRequest::Connect);
    EXPECT_EQ(fe.page, kNoMenuPage);
    EXPECT_EQ(s.server_history.entries[0], "race.example.org");
    EXPECT_EQ(s.server_history.entries[1], "old0");
    EXPECT_EQ(s.server_history.entries[15], "old14");

    set_menu_page(fe, PageMultiplayer);
    select("Server");
    press(keys.page_up);
    EXPECT_EQ(s.server_name.text, "old0") << "entry 0 equals the text, so it starts at entry 1";
    press(keys.page_up);
    EXPECT_EQ(s.server_name.text, "old1");
    press(keys.page_down, 2);
    EXPECT_EQ(s.server_name.text, "race.example.org");
    press(keys.page_down);
    EXPECT_EQ(s.server_history.browse_position, -1);
    EXPECT_EQ(s.server_name.text, "race.example.org");

    fe.socket_open = true;
    set_menu_page(fe, PageMultiplayer);
    select("Disconnect");
    press(keys.enter);
    EXPECT_EQ(take_menu_request(fe), MenuRequest::Disconnect);
    EXPECT_EQ(fe.page, PageMultiplayer);
}

// Binding rows show the key, the axis with its direction, or None; activating one asks for a
// capture, and the row says so while it runs.
TEST_F(Menus, BindingRowsShowTheirControlAndStartACapture) {
    set_menu_page(fe, PageControls);
    const std::vector<MenuItem> items = page_items(fe, fe.page);
    EXPECT_EQ(std::string(items[1].label), "Throttle");
    EXPECT_EQ(std::string(items[20].label), "Screenshot");
    EXPECT_EQ(item_value_text(fe, items[1]), "x");
    Binding& steer = s.riding_bindings[RideLeft];
    steer.key_name = nullptr;
    steer.axis_name = "Pad axis 0";
    steer.min = 0;
    steer.max = -1;
    select("Left");
    EXPECT_EQ(item_value_text(fe, page_items(fe, fe.page)[size_t(fe.selected)]), "Pad axis 0 (Negative)");
    steer.axis_name = nullptr;
    EXPECT_EQ(item_value_text(fe, page_items(fe, fe.page)[size_t(fe.selected)]), "None");
    press(keys.enter);
    EXPECT_EQ(take_menu_request(fe), MenuRequest::CaptureBinding);
    EXPECT_EQ(fe.request_binding, &steer);
    fe.capturing = &steer;
    EXPECT_EQ(item_value_text(fe, page_items(fe, fe.page)[size_t(fe.selected)]), "<<PRESS A KEY>>");
}

// The mouse: an item is hit strictly inside its rectangle, and a click does what enter does.
TEST_F(Menus, TheMouseHitsItemsAndClicksAct) {
    ASSERT_FALSE(fe.layout.rects.empty());
    const ItemRect r = fe.layout.rects[3];  // "Time Trial"
    EXPECT_EQ(menu_hit_test(fe, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2), 3);
    EXPECT_EQ(menu_hit_test(fe, r.x0, (r.y0 + r.y1) / 2), -1) << "the edge is outside";
    EXPECT_EQ(menu_hit_test(fe, 2, 2), -1);
    fe.selected = 3;
    menu_key(fe, keys, kControlMouseLeft, 2, 2);
    EXPECT_EQ(fe.page, PageMain) << "a click outside the button does nothing";
    menu_key(fe, keys, kControlMouseLeft, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    EXPECT_EQ(fe.page, PageTimeTrial);
}

// A page that has just opened ignores the rest of the frame's input, until the next frame.
TEST_F(Menus, ThePageChangeGuardHoldsOffTheRestOfTheFrame) {
    note_menu_page(fe);
    press(keys.down, 3);
    press(keys.enter);  // Time Trial opens
    check_menu_page(fe);
    EXPECT_TRUE(fe.guard);
    press(keys.down);
    EXPECT_EQ(fe.selected, 0);
    note_menu_page(fe);
    press(keys.down);
    EXPECT_EQ(fe.selected, 1);
}

// Long pages scroll so that the selection is always laid out, in a small window too.
TEST_F(Menus, LongPagesKeepTheSelectionOnScreen) {
    set_menu_page(fe, PageNewRace);
    for (int height : {720, 300}) {
        for (int i = 0; i < 47; ++i) {
            fe.selected = i;
            layout_menu(fe, 640, height);
            EXPECT_GE(menu_hit_test(fe, (rect_of_selected().x0 + rect_of_selected().x1) / 2,
                                    (rect_of_selected().y0 + rect_of_selected().y1) / 2),
                      0);
            EXPECT_LE(rect_of_selected().y1, float(height));
        }
    }
}

}  // namespace

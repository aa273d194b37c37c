// The front end as drawn: what text goes where (through the text hook) and the highlight under
// the selected row, on an off-screen frame.
#include "ui/menu_draw.h"

#include <gtest/gtest.h>

#include "bike/bike_setup.h"
#include "config/settings.h"
#include "core/messages.h"
#include "ui_test_support.h"

namespace {

class MenuDrawing : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        init_front_end(fe, s, setup, demos, {"rabbithill"}, {"Rabbit Hill"}, "rabbithill");
    }
    Settings s;
    BikeSetup setup;
    std::vector<DemoEntry> demos;
    FrontEnd fe;

    const TextRun* find(const std::string& text) {
        for (const TextRun& run : runs)
            if (!run.shadow && run.text == text) return &run;
        return nullptr;
    }
};

// The main menu: its title, its nine items top to bottom on the rows the mouse is tested against,
// the selected one highlighted, and the notice and the key help at the bottom.
TEST_F(MenuDrawing, TheMainMenuShowsItsItemsOnTheirRows) {
    fe.selected = 3;
    const Image frame = draw(640, 360, [&](const ScreenTangents&) { draw_front_end(fe, 640, 360, 1.0); }, 0.0f);
    ASSERT_NE(find("Main Menu"), nullptr);
    const char* labels[] = {"New Race", "Playback Race", "Points Series", "Time Trial", "Multiplayer",
                            "Bike Setup", "Graphics/Sound Setup", "Customize Controls", "Quit"};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(labels[i]);
        const TextRun* run = find(labels[i]);
        ASSERT_NE(run, nullptr);
        // The run's baseline sits inside the item's rectangle.
        EXPECT_EQ(menu_hit_test(fe, run->x + 2, run->y - 2), i);
        EXPECT_EQ(run->rgba[2] < 0.5f, i == 3) << "only the selected item is drawn in yellow";
    }
    EXPECT_NE(find("Although this software depicts real objects and places, it is not"), nullptr);
    EXPECT_NE(find("Up/Down: choose   Enter: select   Esc: close the menu"), nullptr);

    // The highlight: the selected row is warm, the row below it is not.
    const ItemRect selected = fe.layout.rects[3], other = fe.layout.rects[4];
    const uint8_t* hot = pixel_at(frame, int(selected.x1) - 4, int(selected.y0) + 2);
    const uint8_t* cold = pixel_at(frame, int(other.x1) - 4, int(other.y0) + 2);
    EXPECT_GT(hot[0], cold[0] + 30);
    EXPECT_GT(hot[0], hot[2] + 30);
}

// Values stand right of their labels; a binding row being caught says so.
TEST_F(MenuDrawing, ValuesAndACaptureShowBesideTheirLabels) {
    set_menu_page(fe, PageControls);
    fe.capturing = &s.riding_bindings[RideThrottle];
    draw(640, 360, [&](const ScreenTangents&) { draw_front_end(fe, 640, 360, 20.0); });
    const TextRun* label = find("Throttle");
    const TextRun* value = find("<<PRESS A KEY>>");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(value, nullptr);
    EXPECT_GT(value->x, label->x + 100);
    EXPECT_NEAR(value->y, label->y, 1);
    EXPECT_NE(find("c"), nullptr) << "the front brake's key";
    EXPECT_EQ(find("Although this software depicts real objects and places, it is not"), nullptr);
}

// The console: the newest messages above the line being typed.
TEST_F(MenuDrawing, TheConsoleShowsMessagesAndTheLine) {
    clear_messages();
    print_message("Spy mode ON");
    Console console;
    console.line.text = "/fov 80";
    draw(640, 360, [&](const ScreenTangents&) { draw_console(console, 640, 360); });
    const TextRun* message = find("Spy mode ON");
    const TextRun* line = find("> /fov 80");
    ASSERT_NE(message, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_GT(line->y, message->y) << "the line is below the messages";
    EXPECT_GT(line->y, 300);
}

// After an event the standings page shows the table under its buttons: the next event, the
// columns, and a row per entrant, best first, with the player's "999" in grey.
TEST_F(MenuDrawing, TheStandingsPageShowsTheTableAfterAnEvent) {
    SeriesBook book;
    Series cup;
    cup.title = "Test Cup";
    cup.entrant_numbers = {21, 22};
    for (const char* title : {"Moto 1", "Moto 2"}) {
        SeriesEvent event;
        event.title = title;
        event.moto_points[0] = 10, event.moto_points[1] = 7, event.moto_points[2] = 5;
        event.round_points[0] = 20, event.round_points[1] = 15, event.round_points[2] = 12;
        cup.events.push_back(event);
    }
    record_finish(cup, {SeriesFinisher{false, false, "22"}, SeriesFinisher{true, true, "7"},
                        SeriesFinisher{false, false, "21"}});
    book.series.push_back(cup);
    fe.series = &book;
    set_menu_page(fe, PageStandings);
    draw(800, 450, [&](const ScreenTangents&) { draw_front_end(fe, 800, 450, 20.0); });
    ASSERT_NE(find("Test Cup"), nullptr) << "the page's title";
    ASSERT_NE(find("Enter Next Event"), nullptr);
    const TextRun* heading = find("Next Event: Moto 2");
    ASSERT_NE(heading, nullptr);
    for (const char* column : {"No.", "Total", "Rd 1", "Rd 2"}) EXPECT_NE(find(column), nullptr) << column;
    // Rows best first: 22 won, the player second, 21 third; each row's cells on its line.
    const char* rows[3][4] = {{"22", "20", "20 (1)", "-"}, {"999", "15", "15 (2)", "-"}, {"21", "12", "12 (3)", "-"}};
    float previous_y = heading->y;
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        const TextRun* plate = find(row[0]);
        ASSERT_NE(plate, nullptr);
        EXPECT_GT(plate->y, previous_y);
        previous_y = plate->y;
        const TextRun* cell = find(row[2]);
        ASSERT_NE(cell, nullptr);
        EXPECT_NEAR(cell->y, plate->y, 1);
        EXPECT_GT(cell->x, plate->x + 50);
        EXPECT_EQ(plate->rgba[0] < 0.7f, std::string(row[0]) == "999") << "only the player's row is grey";
    }
}

}  // namespace

// The rider HUD and the text column, by pixels where the picture matters and through the text
// hook where the words do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "core/messages.h"
#include "core/tic.h"
#include "image/png_codec.h"
#include "race/results.h"
#include "render/textures.h"
#include "ui/hud.h"
#include "ui_test_support.h"

namespace {

constexpr float kRadPerRpm = 2 * 3.14159265f / 60;

class HudDrawing : public HudTest {
protected:
    // The rev counter's dial radius as a share of the screen's half height.
    static constexpr float kDialRadius = 0.23340251f;

    // The rider HUD drawn into a w x h frame; `view` gets the frame's tangents and (cx, cy) the
    // dial's centre in pixels.
    Image draw_hud_dial(HudFrame& frame, int w, int h, ScreenTangents& view, float& cx, float& cy) {
        Image image = draw(w, h, [&](const ScreenTangents& v) {
            view = v;
            frame.view = v;
            draw_hud(*race, frame);
        });
        const float s = view.ty * kDialRadius;
        to_pixel(view, w, h, view.tx - s, -view.ty + s, cx, cy);
        return image;
    }

    // A race of three riders, each with three laps done, finishing in the order 2, 0, 1.
    void finished_race() {
        race->has_timing_gates = true;
        race->first_lap_gates = 2;
        race->gates_per_lap = 2;
        race->start_tic = 100;
        const char* numbers[3] = {"12", "7", "345"};
        const int order[3] = {2, 0, 1};
        for (int slot = 0; slot < 3; ++slot) {
            Rider& r = add_rider(slot, numbers[slot]);
            r.gates_passed = 6;
            r.finished = true;
        }
        for (int place = 0; place < 3; ++place) {
            Rider& r = *race->slots[size_t(order[place])].rider;
            // Laps of 40, 38 + place and 39 s: the best is lap 2 for all but the last, 3.
            const int base = 100 + place * 64;
            r.gate_crossings = {base + 2000, base + 5120, base + 7000, base + 5120 + (38 + place) * 128,
                                base + 9000, base + 5120 + (38 + place) * 128 + 39 * 128};
            race->running_order.entries[size_t(place)] = {order[place], 6, r.gate_crossings[5]};
        }
        race->running_order.count = 3;
    }
};

// Pixels of the needle's colour class: strong red, little green and blue.
bool needle_red(const uint8_t* p) { return p[0] > 140 && p[1] < 40 && p[2] < 40; }

TEST_F(HudDrawing, TheNeedlePointsUpAt8000RpmAnd135DegreesLeftAtZero) {
    Rider& rider = add_rider(0, "7");
    HudFrame frame;
    frame.slot = 0;
    // A plain dial and gear picture, so that only the needle is red.
    hud_state.pictures = HudPictures{};
    const struct {
        float rpm, degrees;
    } cases[] = {{8000, 0}, {0, -135}, {16000, 135}, {12000, 67.5f}};
    for (const auto& c : cases) {
        rider.engine_speed = c.rpm * kRadPerRpm;
        const int w = 320, h = 240;
        ScreenTangents view;
        float cx, cy;
        Image image = draw_hud_dial(frame, w, h, view, cx, cy);
        const float s = view.ty * kDialRadius;
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (needle_red(pixel_at(image, x, y))) sx += x + 0.5, sy += y + 0.5, ++n;
        ASSERT_GT(n, 20) << c.rpm;
        const double dx = sx / n - cx, up = cy - sy / n;
        EXPECT_NEAR(std::atan2(dx, up) * 180 / 3.14159265, c.degrees, 3) << c.rpm;
        // The triangle's centroid lies 0.42 of the dial's radius out.
        EXPECT_NEAR(std::hypot(dx, up), 0.4167 * s / view.ty * h / 2, 2) << c.rpm;
    }
    EXPECT_FLOAT_EQ(needle_degrees(8000), 0);
}

TEST_F(HudDrawing, TheGearShowsItsCellOfTheGearPicture) {
    // A gear picture of nine flat colours, one per cell.
    Image shifter{96, 96, 4, std::vector<uint8_t>(96 * 96 * 4, 255)};
    auto colour = [](int cell) { return std::array<uint8_t, 3>{uint8_t(20 + cell * 25), uint8_t(240 - cell * 20), uint8_t(cell % 2 ? 200 : 60)}; };
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            auto c = colour((y / 32) * 3 + x / 32);
            std::copy(c.begin(), c.end(), &shifter.pixels[size_t(y * 96 + x) * 4]);
        }
    std::vector<uint8_t> png;
    ASSERT_TRUE(encode_png_8bit(shifter, png));
    put("shifter.png", std::string(png.begin(), png.end()));
    load_hud_pictures();
    ASSERT_NE(hud_state.pictures.shifter, 0u);
    ASSERT_NE(hud_state.pictures.tach, 0u);
    Rider& rider = add_rider(0, "7");
    HudFrame frame;
    frame.slot = 0;
    for (int gear : {0, 4, 5}) {
        rider.gear = gear;
        const int w = 320, h = 240;
        ScreenTangents view;
        float cx, cy;
        Image image = draw_hud_dial(frame, w, h, view, cx, cy);
        // Below the hub's centre, away from the needle.
        const uint8_t* p = pixel_at(image, int(cx), int(cy) + 4);
        int column, row;
        gear_cell(gear, column, row);
        auto expected = colour(row * 3 + column);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], expected[k], 6) << "gear " << gear << " channel " << k;
    }
    int column, row;
    gear_cell(4, column, row);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 1);
}

TEST_F(HudDrawing, TheTextColumnShowsFrameRateTimeAndMessages) {
    hud_state.switches.draw_fps = true;
    hud_state.switches.draw_time = true;
    race->tic = 1000 + 65 * 128 + 13;
    race->start_tic = 1000;
    print_message("Hello rider");
    double max_step = 1 / 59.9, min_step = 0.01;
    HudFrame frame;
    frame.max_frame_step = &max_step;
    frame.min_frame_step = &min_step;
    draw(320, 240, [&](const ScreenTangents& v) {
        frame.view = v;
        draw_text_column(*race, frame);
    });
    std::vector<TextRun> t = texts();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0].text, "FPS - 59");
    EXPECT_EQ(t[1].text, "Time - 1:05.1 ");
    EXPECT_EQ(t.back().text, "Hello rider");
    for (const TextRun& run : t) EXPECT_FLOAT_EQ(run.rgba[0], 0.75f);
    EXPECT_GT(t[0].y, t[1].y);
    EXPECT_EQ(max_step, 0);
    EXPECT_EQ(min_step, 1);
}

TEST_F(HudDrawing, TheResultsBoardListsFinishersInOrderWithTheirTimes) {
    finished_race();
    HudFrame frame;
    frame.slot = 0;
    draw(640, 360, [&](const ScreenTangents& v) {
        frame.view = v;
        draw_text_column(*race, frame);
    });
    std::vector<TextRun> t = texts();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].text, "Unofficial Results");
    // Each row: position, number, laps, gap, best time, best lap.
    std::vector<std::vector<std::string>> rows;
    float row_y = 1e9f;
    for (const TextRun& run : t) {
        if (run.y < row_y - 0.001f) {
            rows.emplace_back();
            row_y = run.y;
        }
        rows.back().push_back(run.text);
    }
    // Title, column heads, then the three riders.
    std::string dump;
    for (const auto& row : rows) {
        for (const auto& item : row) dump += "[" + item + "]";
        dump += "\n";
    }
    ASSERT_EQ(rows.size(), 5u) << dump;
    const char* numbers[3] = {"345", "12", "7"};
    const int slots[3] = {2, 0, 1};
    for (int place = 0; place < 3; ++place) {
        const std::vector<std::string>& row = rows[size_t(place + 2)];
        ASSERT_EQ(row.size(), 6u) << dump;
        EXPECT_EQ(row[0], std::to_string(place + 1));
        EXPECT_EQ(row[1], numbers[place]);
        EXPECT_EQ(row[2], "L3");
        const Rider& r = *race->slots[size_t(slots[place])].rider;
        char best[32];
        format_thousandths(best, sizeof best, lap_time(*race, r, best_lap(*race, r)));
        EXPECT_EQ(row[4], best);
        EXPECT_EQ(row[5], "(" + std::to_string(best_lap(*race, r)) + ")");
    }
    EXPECT_EQ(rows[2][3], "0.000");  // the leader
    EXPECT_EQ(rows[3][3], "1.500");  // 192 tics behind at the last gate
    EXPECT_EQ(rows[2][4], "0:38.000");
    EXPECT_EQ(rows[4][3], "1.500");  // each gap is to the rider just ahead
}

TEST_F(HudDrawing, ThePitBoardShowsLapPlaceAndGapAndABlueFlagForTheLeaderAboutToLap) {
    race->has_timing_gates = true;
    race->first_lap_gates = 2;
    race->gates_per_lap = 2;
    Rider& leader = add_rider(0, "7");
    Rider& backmarker = add_rider(1, "21");
    leader.gates_passed = 5;
    leader.gate_crossings = {90, 250, 400, 700, 1200};
    backmarker.gates_passed = 3;
    backmarker.gate_crossings = {100, 300, 1000};
    race->running_order.entries[0] = {0, 5, 1200};
    race->running_order.entries[1] = {1, 3, 1000};
    race->running_order.count = 2;
    HudFrame frame;
    frame.slot = 1;
    race->tic = 2000;  // past the intro
    Image image = draw(640, 360, [&](const ScreenTangents& v) {
        frame.view = v;
        draw_hud(*race, frame);
    });
    save_frame(image, "hud-blue-flag.png");
    std::vector<std::string> words;
    for (const TextRun& run : texts()) words.push_back(run.text);
    // The leader passed the same gate 200 tics after this rider: 1.6 s.
    const std::vector<std::string> expected = {"21", "L2 P2", "-4.7 ", "7 (1.6) "};
    EXPECT_EQ(words, expected);
    // The blue bar across the bottom line.
    const uint8_t* bar = pixel_at(image, 320, 359);
    EXPECT_LT(bar[0], 90);
    EXPECT_GT(bar[2], 150);

    // Once this rider is more than 3 s ahead of the leader at that gate, no flag.
    leader.gate_crossings[4] = 1000 + 3 * 128 + 1;
    runs.clear();
    draw(640, 360, [&](const ScreenTangents& v) {
        frame.view = v;
        draw_hud(*race, frame);
    });
    EXPECT_EQ(texts().size(), 3u);
}

TEST(LeanIndicator, TheAngleIsTheGroundNormalSeenFromTheFrame) {
    const float up[3] = {0, 1, 0};
    const double level[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_FLOAT_EQ(lean_angle(up, level), 0);
    // The frame rolled by 0.3 rad about z: the ground's normal leans the other way in its axes.
    const double c = std::cos(0.3), s = std::sin(0.3);
    const double rolled[12] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0};
    EXPECT_NEAR(lean_angle(up, rolled), 0.3, 1e-6);
    // Upright on a side slope is a lean too.
    const float slope[3] = {-std::sin(0.2f), std::cos(0.2f), 0};
    EXPECT_NEAR(lean_angle(slope, level), -0.2, 1e-6);
}

TEST_F(HudDrawing, TheLeanIndicatorShadesItsSideAndTurnsRedPast36Degrees) {
    const int w = 200, h = 200;
    auto shaded = [&](float lean, int& left, int& right, int& red) {
        Image image = draw(w, h, [&](const ScreenTangents& v) { draw_lean_indicator(v, lean); }, 0.5f);
        left = right = red = 0;
        const uint8_t* background = pixel_at(image, 0, 0);  // outside the ring
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = pixel_at(image, x, y);
                if (p[0] == background[0] && p[1] == background[1]) continue;
                (x < w / 2 ? left : right)++;
                red += p[0] > p[1] + 10;
            }
    };
    int left, right, red;
    shaded(0.8f, left, right, red);
    EXPECT_GT(left, 300);
    EXPECT_EQ(right, 0);
    EXPECT_GT(red, 300);
    shaded(-0.4f, left, right, red);
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 100);
    EXPECT_EQ(red, 0);
}

// Everything at once, saved for looking at.
TEST_F(HudDrawing, AFullHudFrame) {
    finished_race();
    load_hud_pictures();
    Rider& rider = *race->slots[0].rider;
    rider.engine_speed = 11200 * kRadPerRpm;
    rider.gear = 2;
    race->tic = 200;
    hud_state.switches.draw_fps = true;
    double max_step = 1 / 60.0;
    HudFrame frame;
    frame.slot = 0;
    frame.max_frame_step = &max_step;
    frame.race_name = "Rabbit Hill";
    race->extra_laps = 3;
    hud_state.switches.suspension_graph = true;
    for (int i = 0; i < kSuspensionTraceSamples; ++i)
        for (int ring = 0; ring < 6; ++ring)
            race->suspension_trace.rings[size_t(ring)][size_t(i)] =
                ring % 3 == 2 ? 0.5f + 0.5f * std::sin(float(i) * 0.05f) : 0.6f * std::sin(float(i) * (0.02f + 0.01f * float(ring)));
    Image image = draw(960, 540, [&](const ScreenTangents& v) {
        frame.view = v;
        draw_hud(*race, frame);
        draw_lean_indicator(v, 0.45f);
        draw_text_column(*race, frame);
    }, 0.45f);
    std::string path = save_frame(image, "hud-full.png");
    race->slots[2].name = "Alex Morgan";
    race->slots[0].name = "Sam Reyes";
    race->slots[1].name = "Jo Park";
    race->laps_to_run = 3;
    frame.game_clock = 1.0;
    runs.clear();
    Image overlay = draw(960, 540, [&](const ScreenTangents& v) {
        frame.view = v;
        draw_broadcast_overlay(*race, frame);
    }, 0.45f);
    save_frame(overlay, "broadcast-overlay.png");
    // The names were written, and the leader's laps are done: a checkered lap board, no "Lap".
    bool named = false;
    for (const TextRun& run : texts()) {
        named |= run.text == "Alex Morgan";
        EXPECT_NE(run.text.rfind("Lap ", 0), 0u) << run.text;
    }
    EXPECT_TRUE(named);
    // Something of every part: the dial's bright ticks at the bottom right, the pit board's
    // yellow at the bottom left.
    int yellow = 0;
    for (int y = 400; y < 540; ++y)
        for (int x = 0; x < 200; ++x) {
            const uint8_t* p = pixel_at(image, x, y);
            yellow += p[0] > 200 && p[1] > 170 && p[2] < 80;
        }
    EXPECT_GT(yellow, 2000) << path;
}

TEST_F(HudDrawing, OnlineThePingLineShowsMilliseconds) {
    race->online.connected = true;
    race->online.client_slot = 2;
    race->tic = 1100;
    race->online.server_tic = 1104;
    HudFrame frame;
    frame.client_ping_tics = 13;
    draw(320, 240, [&](const ScreenTangents& v) {
        frame.view = v;
        draw_text_column(*race, frame);
    });
    std::vector<std::string> lines;
    for (const TextRun& run : texts()) lines.push_back(run.text);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Ping - 101ms (31ms offset)"), lines.end());
}

}  // namespace

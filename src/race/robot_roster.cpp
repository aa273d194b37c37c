/*
 * Builds each computer rider's description from its roster index alone, shuffles the indices with
 * the race's generator, and hands them out in that order. Before handing one out, it swaps a rider
 * that fits the wish into the next place.
 */
#include "race/robot_roster.h"

#include <cstring>
#include <utility>

namespace {

// Body textures cycle with each index and head textures with every third index, so the nine pairs
// repeat every nine riders; index 4, for example, gets body alt2 and head alt2.
const char* const kBodyTextures[] = {"@rider_body-alt1.png", "@rider_body-alt2.png",
                                     "@rider_body-alt3.png"};
const char* const kHeadTextures[] = {"@rider_head-alt1.png", "@rider_head-alt2.png",
                                     "@rider_head-alt3.png"};

// Plates 20..39 ride the four 125s, five riders each, with their own bike graphics.
struct TwoStrokeBlock {
    const char* bike;
    const char* bike_texture;
};
const TwoStrokeBlock kTwoStrokes[] = {{"kx125", "@kx125-alt1.png"},
                                      {"yz125", "@yz125-alt1.png"},
                                      {"cr125", "@cr125-alt1.png"},
                                      {"rm125", "@rm125-alt1.png"}};

// Plates 40..79 ride four-strokes in blocks of five, the last of each twenty the special
// edition; 80..99 the same makes in another order.
const char* const kFourStrokesMid[] = {"crf250", "kx250f", "rmz250", "yz250f"};
const char* const kFourStrokesTop[] = {"crf250", "kx250f", "yz250f", "rmz250"};

// Plates 20–39 and 60–79 get orpell, 40–59 get brax, and 80–99 get zumo.
const char* personality_of(int plate) {
    if (plate < 40) return "orpell";
    if (plate < 60) return "brax";
    if (plate < 80) return "orpell";
    return "zumo";
}

bool wanted(const RosterRider& rider, RobotWish wish, int plate) {
    switch (wish) {
        case RobotWish::Any: return true;
        // Matched on the bike's name, so any name containing "125" or "250" counts.
        case RobotWish::TwoStroke: return strstr(rider.bike, "125") != nullptr;
        case RobotWish::FourStroke: return strstr(rider.bike, "250") != nullptr;
        case RobotWish::Plate: return rider.plate == plate;
    }
    return false;
}

}  // namespace

RosterRider roster_rider(int index) {
    // An index out of range gives roster rider 0, plate 20.
    if (index < 0 || index >= kRosterSize) index = 0;
    RosterRider rider;
    rider.plate = kFirstRosterPlate + index;
    rider.personality = personality_of(rider.plate);
    rider.body_texture = kBodyTextures[index % 3];
    rider.head_texture = kHeadTextures[(index / 3) % 3];
    const int in_block = index % 5;
    if (rider.plate < 40) {
        // index / 5 picks the block. Plate 27 is index 7 in block 1 (yz125), third in its block,
        // so it gets the yz125 graphics and the second wheels.
        const TwoStrokeBlock& block = kTwoStrokes[index / 5];
        rider.bike = block.bike;
        // The first and third of each block wear the alternative graphics.
        if (in_block == 0 || in_block == 2) {
            rider.bike_texture = block.bike_texture;
            rider.wheel_texture = in_block == 0 ? "@wheels-alt1.png" : "@wheels-alt2.png";
        }
    } else if (rider.plate < 80) {
        const int in_twenty = (rider.plate - 40) % 20;
        // Plate 59 gives in_twenty 19, the special edition. Plate 45 gives 5, the second make.
        rider.bike = in_twenty == 19 ? "yz250f_se(2006)" : kFourStrokesMid[in_twenty / 5];
    } else {
        rider.bike = kFourStrokesTop[(rider.plate - 80) / 5];
    }
    return rider;
}

RobotDraw draw_robots(RaceRandom& random) {
    RobotDraw draw;
    for (int i = 0; i < kRosterSize; ++i) draw.order[size_t(i)] = i;
    for (int i = kRosterSize - 1; i >= 1; --i) {
        // j is always below i, so each step moves entry i.
        const int j = int((race_random_next(random) >> 16) % uint32_t(i));
        std::swap(draw.order[size_t(i)], draw.order[size_t(j)]);
    }
    return draw;
}

RosterRider next_robot(RobotDraw& draw, RobotWish wish, int plate) {
    // After 80 riders, place wraps to 0, and the search covers only place..79.
    const int place = draw.next % kRosterSize;
    // Scanning down from the end, the first match is the last fitting rider in the order.
    // RobotWish::Any matches at once, so entry 79 is brought forward.
    for (int i = kRosterSize - 1; i >= place; --i) {
        if (!wanted(roster_rider(draw.order[size_t(i)]), wish, plate)) continue;
        std::swap(draw.order[size_t(i)], draw.order[size_t(place)]);
        break;
    }
    ++draw.next;
    return roster_rider(draw.order[size_t(place)]);
}

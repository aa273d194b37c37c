/*
 * Draws the race's heads-up display with fixed-function OpenGL: the rev dial with gear and needle,
 * the pit board with position, gaps, lap times and blue flags, an optional suspension graph and
 * lean arc, the track map, the race intro, the results board, a text column of stats and messages,
 * and a scrolling broadcast ticker. Each panel reads the RaceState and HudFrame it is given plus
 * the shared hud_state, which holds the loaded pictures, the on/off switches and the running
 * render-stat maxima. Most panels open a pushed modelview matrix with corner or begin_text_screen
 * and must close it before returning. Gaps everywhere come from gap_seconds, which compares two
 * riders' crossing tics at their last common gate.
 */
#include "ui/hud.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>

#include "core/messages.h"
#include "core/tic.h"
#include "race/race_state.h"
#include "race/results.h"
#include "render/textures.h"
#include "track/height_field.h"
#include "track/track.h"

// Shared by every panel: pictures are filled by load_hud_pictures, switches steer what draws, and
// maxima grow until clear_render_stats resets them.
HudState hud_state;

namespace {

// Panel sizes as fractions of view.ty, so each panel keeps the same share of the screen's height
// whatever the window size.
constexpr float kDialScale = 0.23340251f;
constexpr float kPitBoardScale = 0.62271790f;
constexpr float kMapScale = 0.46680503f;

// Null for an out-of-range slot as well as for an empty one, so callers can pass order entries or
// frame slots straight in.
const Rider* slot_rider(const RaceState& race, int slot) {
    if (slot < 0 || slot >= kRiderSlots) return nullptr;
    return race.slots[size_t(slot)].rider;
}

// Once results are final, the final order replaces the running order for the results board, the
// text column and the ticker.
const RunningOrder& shown_order(const RaceState& race) {
    return race.results_final ? race.final_order : race.running_order;
}

// Corners go top-left, bottom-left, bottom-right, top-right, with (s0,t0) at (x0,y0). Callers flip
// t by passing y0 above y1.
void textured_quad(GLuint texture, float x0, float y0, float x1, float y1, float s0, float t0, float s1,
                   float t1) {
    glEnable(GL_TEXTURE_2D);
    bind_texture(texture);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(s0, t1);
    glVertex3f(x0, y1, 0);
    glTexCoord2f(s1, t1);
    glVertex3f(x1, y1, 0);
    glTexCoord2f(s1, t0);
    glVertex3f(x1, y0, 0);
    glEnd();
}

// Plain alpha blending. Each panel that turns it on also turns it off before returning.
void blend_on() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Moves to one of the screen's corners at z = -1 with the given scale.
void corner(const ScreenTangents& view, float sx, float sy, float scale) {
    // Pushes a modelview matrix that the caller must pop. sx and sy of -1 or 1 times the view
    // tangents at z = -1 land on the screen's edge, and the scale then sets the panel's units.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(sx * view.tx, sy * view.ty, -1);
    glScalef(scale, scale, scale);
}

// Moves down one text line in the current units.
void line_down() { glTranslatef(0, -1, 0); }

// Drawn in dial units beside the dial, with two panels at x = -7 and x = -4. Each panel has a box
// from -1 to 1 with a zero line, and each trace is clamped into it.
void draw_suspension_graph(const RaceState& race, const ScreenTangents& view) {
    const SuspensionTrace& trace = race.suspension_trace;
    blend_on();
    glDisable(GL_TEXTURE_2D);
    corner(view, 1, -1, view.ty * kDialScale);
    // Fork rings 0..2, shock rings 3..5: travel, speed, damping.
    const struct {
        float cx, speed_k;
        int ring;
    } panels[2] = {{-7, -0.25f, 0}, {-4, -1, 3}};
    for (const auto& panel : panels) {
        glPushMatrix();
        glTranslatef(panel.cx, 1, 0);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_LINE_LOOP);
        glVertex3f(-1, -1, 0);
        glVertex3f(1, -1, 0);
        glVertex3f(1, 1, 0);
        glVertex3f(-1, 1, 0);
        glEnd();
        glBegin(GL_LINES);
        glVertex3f(-1, 0, 0);
        glVertex3f(1, 0, 0);
        glEnd();
        for (int which = 0; which < 2; ++which) {
            // which 0 is travel, drawn in white. which 1 is speed, scaled by the panel's speed_k
            // and coloured by the matching damping ring.
            const auto& values = trace.rings[size_t(panel.ring + which)];
            const auto& damping = trace.rings[size_t(panel.ring + 2)];
            const float k = which == 0 ? 1 : panel.speed_k;
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i < kSuspensionTraceSamples; ++i) {
                // Reading from write_index walks the ring oldest first, so the newest sample is
                // drawn at the right edge.
                const size_t at = size_t((trace.write_index + i) % kSuspensionTraceSamples);
                if (which == 0) {
                    glColor4f(1, 1, 1, 1);
                } else {
                    // Damping 0 gives green and damping 1 gives red, matching the label colours
                    // below.
                    const float d = std::clamp(damping[at], 0.0f, 1.0f);
                    glColor4f(d, 1 - d, 0, 1);
                }
                glVertex3f(2.0f * float(i) / kSuspensionTraceSamples - 1,
                           std::clamp(k * values[at], -1.0f, 1.0f), 0);
            }
            glEnd();
        }
        glPopMatrix();
    }
    // Moves to just above the fork panel's top-left corner, at a twelfth of the scale, for the two
    // columns of labels.
    glTranslatef(-7 + 1, 1 + 1, 0);
    glScalef(1.0f / 12, 1.0f / 12, 1);
    const char* labels[2][3] = {{" Fork Position", " Fork Speed (High)", " Fork Speed (Low)"},
                                {" Swingarm Position", " Shock Speed (High)", " Shock Speed (Low)"}};
    const float colours[3][3] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}};
    for (int column = 0; column < 2; ++column)
        for (int i = 0; i < 3; ++i) {
            glPushMatrix();
            glTranslatef(36.0f * float(column), -2.0f * float(i), 0);
            draw_text(colours[i][0], colours[i][1], colours[i][2], 1, labels[column][i]);
            glPopMatrix();
        }
    glPopMatrix();
    glDisable(GL_BLEND);
}

// The dial sits one unit in from the bottom-right corner. Its picture, gear symbol and needle
// share that centre.
void draw_dial(const Rider& rider, const ScreenTangents& view) {
    corner(view, 1, -1, view.ty * kDialScale);
    glTranslatef(-1, 1, 0);
    blend_on();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    textured_quad(hud_state.pictures.tach, -1, 1, 1, -1, 0, 0, 1, 1);

    // The gear symbol sits on the dial's hub, under the needle.
    int column, row;
    // gear_cell picks one cell of the shifter picture's 3 by 3 grid, and the quad's texture
    // coordinates are that cell's thirds.
    gear_cell(rider.gear, column, row);
    const float third = 1.0f / 3;
    textured_quad(hud_state.pictures.shifter, -third, third, third, -third, float(column) * third,
                  float(row) * third, float(column + 1) * third, float(row + 1) * third);

    glDisable(GL_TEXTURE_2D);
    glPushMatrix();
    // A positive needle angle turns the needle clockwise, because of the minus sign.
    glRotatef(-needle_degrees(engine_rpm(rider)), 0, 0, 1);
    glColor4f(0.75f, 0, 0, 1);
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0.75f, 0);
    glVertex3f(-0.1f, 0.25f, 0);
    glVertex3f(0.1f, 0.25f, 0);
    glEnd();
    glPopMatrix();
    glColor4f(1, 1, 1, 1);
    glDisable(GL_BLEND);
    glPopMatrix();
}

void draw_rider_lean(const RaceState& race, const Rider& rider, const ScreenTangents& view) {
    // Skipped without a track, without a frame body or without height data, since the ground
    // normal under the frame is needed.
    if (!race.track || !rider.bodies[BodyFrame] || race.track->hf.heights.empty()) return;
    const dReal* p = dBodyGetPosition(rider.bodies[BodyFrame]);
    // The ground normal under the frame's x and z, taken from the height field's triangle there.
    const Vec3 n = triangle_normal_at(race.track->hf, float(p[0]), float(p[2]));
    const float normal[3] = {float(n.x), float(n.y), float(n.z)};
    draw_lean_indicator(view, lean_angle(normal, dBodyGetRotation(rider.bodies[BodyFrame])));
}

// The 1-based place in the running order, or 0 when the slot is not listed.
int running_position(const RaceState& race, int slot) {
    const RunningOrder& order = race.running_order;
    for (int i = 0; i < order.count; ++i)
        if (order.entries[size_t(i)].slot == slot) return i + 1;
    return 0;
}

// The blue-flag text: every rider about to lap this one, with how far behind it passed.
std::string blue_flags(const RaceState& race, const Rider& rider) {
    std::string text;
    const RunningOrder& order = race.running_order;
    const int h = race.gates_per_lap, m = rider.gates_passed;
    // Nothing is shown when fewer than two riders are listed, when laps have no gates, or before
    // the rider has passed the first lap's gates.
    if (order.count < 2 || h <= 0 || m < race.first_lap_gates) return text;
    for (int i = 0; i < order.count; ++i) {
        const int slot = order.entries[size_t(i)].slot;
        // Only riders ahead of this one in the order are checked, so the loop ends at the rider's
        // own entry.
        if (slot == rider.slot) break;
        const Rider* e = slot_rider(race, slot);
        if (!e) continue;
        const int l = e->gates_passed;
        // A rider who has not passed more gates than this one cannot be lapping it.
        if (m >= l) continue;
        // k is this rider's crossing of the gate that e passed last, on this rider's newest lap at
        // or before m. For example, h = 10, m = 25 and l = 32 give (32-25-1)/10+1 = 1, so k =
        // 32-10-1 = 21, which is ten gates back from e's index 31.
        const int k = l - h * ((l - m - 1) / h + 1) - 1;
        if (k < 0 || k >= int(rider.gate_crossings.size()) || l - 1 >= int(e->gate_crossings.size()) ||
            m - 1 >= int(rider.gate_crossings.size()))
            continue;
        const int g = rider.gate_crossings[size_t(k)], f = e->gate_crossings[size_t(l - 1)];
        const int mine = rider.gate_crossings[size_t(m - 1)];
        // The shared gate must have been passed by this rider no more than 15 seconds before its
        // own newest crossing.
        if (g < 0 || f < g || double(mine - g) * kTicSeconds > 15) continue;
        const double d = double(f - g) * kTicSeconds;
        // Only riders who passed that gate up to 3 seconds after this rider are listed.
        if (d <= 0 || d > 3) continue;
        char item[64];
        snprintf(item, sizeof item, " %.5s (%.1f) ", e->gear_names.number, d);
        // The text stays within 1023 bytes. An item that would pass that limit is dropped, but
        // later, shorter items may still fit.
        if (text.size() + strlen(item) <= 1023) text += item;
    }
    return text;
}

void draw_pit_board(const RaceState& race, const Rider& rider, const ScreenTangents& view) {
    blend_on();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    // The board sits in the bottom-left corner. Its quad shows only a band of the picture's
    // height.
    corner(view, -1, -1, view.ty * kPitBoardScale);
    textured_quad(hud_state.pictures.pitboard, 0, 0.8125f, 1, 0.125f, 0, 0.1875f, 1, 0.875f);
    // Moves to the board's text area and scales the text down. The number line is drawn smaller
    // than the lines below it, which scale up by 1.25.
    glTranslatef(0.37109375f, 0.6796875f, 0);
    glScalef(0.0703125f, 0.0703125f, 1);
    draw_text(0, 0, 0, 1, rider.gear_names.number);
    glTranslatef(0, -2, 0);
    glScalef(1.25f, 1.25f, 1);
    char line[128];
    const int position = running_position(race, rider.slot);
    if (race.time_trial)
        snprintf(line, sizeof line, "P%d", position);
    else
        snprintf(line, sizeof line, "L%d P%d", lap_count(race, rider) + 1, position);
    draw_text(0, 0, 0, 1, line);
    line_down();

    // The gap to the rider ahead; the leader's to the second.
    float gap = 0;
    const RunningOrder& order = race.running_order;
    // Leader: the second rider is the comparison. Others: the entry just before, at index position
    // - 2. gap_seconds is positive when this rider crossed later, so negating it shows riders
    // behind with a minus and the leader's lead with a plus.
    if (position >= 1 && order.count >= 2) {
        const int other = position == 1 ? order.entries[1].slot : order.entries[size_t(position - 2)].slot;
        const Rider* o = slot_rider(race, other);
        if (o && gap_seconds(rider, *o, gap)) gap = -gap;
        else gap = 0;
    }
    snprintf(line, sizeof line, "%+.1f ", double(gap));
    draw_text(0, 0, 0, 1, line);
    line_down();
    glTranslatef(-2, 0, 0);
    // Outside a time trial, the last lap is shown only from the second completed lap on, and 0
    // hides the line.
    const int laps = lap_count(race, rider);
    const float last = race.time_trial ? float(race.last_lap_tics * kTicSeconds)
                                       : (laps >= 2 ? lap_time(race, rider, laps) : 0.0f);
    if (last > 0) {
        char t[32];
        format_tenths(t, sizeof t, last);
        snprintf(line, sizeof line, "Last - %s ", t);
        draw_text(0, 0, 0, 1, line);
        line_down();
    }
    const float best = race.time_trial ? float(race.best_lap_tics * kTicSeconds)
                                       : lap_time(race, rider, best_lap(race, rider));
    if (best > 0) {
        char t[32];
        format_tenths(t, sizeof t, best);
        snprintf(line, sizeof line, "Best - %s", t);
        draw_text(0, 0, 0, 1, line);
        line_down();
    }
    glPopMatrix();

    const std::string flags = blue_flags(race, rider);
    if (!flags.empty()) {
        // The blue-flag strip spans the full screen width at the bottom: scale is ty/15, so
        // 2*tx/scale units cover side to side.
        const float scale = view.ty / 15;
        corner(view, -1, -1, scale);
        const float width = 2 * view.tx / scale;
        fill_rect(0, 0.5f, 1, 0.5f, 0, 1, width, 0);
        draw_text_centred(1, 1, 1, 1, 0, width, flags.c_str());
        glPopMatrix();
    }
    glDisable(GL_BLEND);
}

// A square in the map's x/z plane, since the map is drawn lying flat and then rotated to face the
// viewer.
void map_square(float x, float z, float half) {
    glVertex3f(x - half, 0, z - half);
    glVertex3f(x - half, 0, z + half);
    glVertex3f(x + half, 0, z + half);
    glVertex3f(x + half, 0, z - half);
}

// Zero when the rider has no frame body, so such a rider is drawn at the map's origin.
void frame_position(const Rider& rider, float& x, float& z) {
    x = z = 0;
    if (!rider.bodies[BodyFrame]) return;
    const dReal* p = dBodyGetPosition(rider.bodies[BodyFrame]);
    x = float(p[0]);
    z = float(p[2]);
}

void draw_track_map(const RaceState& race, const HudFrame& frame) {
    if (!frame.map_texture || frame.terrain_extent <= 0) return;
    // map_scale multiplies the panel size, and the dots below divide by it, so dots keep their
    // size on screen as the map grows. For example, at scale 2 the outline's half-size is 1/128 of
    // the map.
    const float map_scale = std::clamp(hud_state.switches.map_scale, 0.125f, 8.0f);
    const float L = frame.terrain_extent;
    // The top-right corner, shifted one unit left. After the 90 degree turn about x, world x and z
    // divided by the terrain extent map into the unit square.
    corner(frame.view, 1, 1, map_scale * frame.view.ty * kMapScale);
    glTranslatef(-1, 0, 0);
    glRotatef(90, 1, 0, 0);
    blend_on();
    glDisable(GL_DEPTH_TEST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    bind_texture(frame.map_texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, 0);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 1);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 1);
    glTexCoord2f(1, 0);
    glVertex3f(1, 0, 0);
    glEnd();
    glDisable(GL_TEXTURE_2D);

    glColor4f(0, 0, 0, 1);
    glBegin(GL_QUADS);
    // First pass: a black square, twice the dot size, behind each rider that is not hidden from
    // this frame's slot.
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        const Rider* r = slot_rider(race, slot);
        if (!r || rider_hidden(race, slot, frame.slot)) continue;
        float x, z;
        frame_position(*r, x, z);
        map_square(x / L, z / L, 1 / (64 * map_scale));
    }
    const RunningOrder& order = race.running_order;
    // Second pass: coloured dots, walked from last place to first, so the leader's green dot is
    // drawn last and sits on top. Finished riders are grey.
    for (int i = order.count - 1; i >= 0; --i) {
        const Rider* r = slot_rider(race, order.entries[size_t(i)].slot);
        if (!r) continue;
        if (r->finished) glColor4f(0.25f, 0.25f, 0.25f, 1);
        else if (i == 0) glColor4f(0, 1, 0, 1);
        else glColor4f(1, 1, 1, 1);
        float x, z;
        frame_position(*r, x, z);
        map_square(x / L, z / L, 1 / (128 * map_scale));
    }
    glEnd();

    const Rider* viewed = slot_rider(race, frame.slot);
    if (viewed && viewed->bodies[BodyFrame]) {
        float x, z;
        frame_position(*viewed, x, z);
        const dReal* rot = dBodyGetRotation(viewed->bodies[BodyFrame]);
        // The third axis of the frame: its heading over the ground.
        const float hx = float(rot[2]), hz = float(rot[10]);
        glPushMatrix();
        glTranslatef(x / L, 0, z / L);
        glRotatef(std::atan2(hx, -hz) * 180 / kPiF, 0, -1, 0);
        // The arrow is drawn twice: first enlarged by q in black as an outline, then in red at the
        // true size.
        const float s = 3 / (128 * map_scale), q = s / 2;
        auto arrow = [](float a, float b) {
            glBegin(GL_TRIANGLES);
            glVertex3f(0, 0, -(a + b));
            glVertex3f(-(a + b), 0, a + b);
            glVertex3f(a + b, 0, a + b);
            glVertex3f(0, 0, -(a + b));
            glVertex3f(-a / 2 - b, 0, 2 * a + b);
            glVertex3f(a / 2 + b, 0, 2 * a + b);
            glEnd();
        };
        glColor4f(0, 0, 0, 1);
        arrow(s, q);
        glColor4f(1, 0, 0, 1);
        arrow(s, 0);
        glPopMatrix();
    }
    glColor4f(1, 1, 1, 1);
    glDisable(GL_BLEND);
    glPopMatrix();
}

void draw_race_intro(const RaceState& race, const HudFrame& frame) {
    // Shown only for the first 3 seconds of race tics. Alpha stays 1 until 2 seconds, then fades
    // to 0 at 3.
    const float t = float(race.tic * kTicSeconds);
    if (t >= 3) return;
    corner(frame.view, 0, 0, frame.view.ty / 10);
    const float alpha = std::clamp(3 - t, 0.0f, 1.0f);
    draw_text_centred_shadowed(1, 1, 1, alpha, -10, 10, frame.race_name);
    line_down();
    char length[64];
    // Minutes are rounded, so 599.9 seconds shows as 10.
    const int minutes = int(std::lround(race.race_length_tics * kTicSeconds / 60));
    const bool by_laps = race.extra_laps > 0;
    // No length in tics means a race by laps only. A length in tics with no extra laps means a
    // timed race. Both together show time plus laps.
    if (race.race_length_tics <= 0)
        snprintf(length, sizeof length, "%d laps", race.extra_laps);
    else if (!by_laps)
        snprintf(length, sizeof length, "%d minutes", minutes);
    else
        snprintf(length, sizeof length, "%d minutes + %d laps", minutes, race.extra_laps);
    draw_text_centred_shadowed(1, 1, 1, alpha, -10, 10, length);
    glPopMatrix();
}

// Drawn in text units with the table 19 wide. The caller pushes and pops the matrix around it.
void draw_results_board(const RaceState& race, int hud_slot) {
    const RunningOrder& order = shown_order(race);
    glTranslatef(0.25f, -0.25f, 0);
    fill_rect(0, 0, 0, 0.25f, 0, 1, 19, -0.5f);
    draw_text_centred_shadowed(1, 1, 1, 1, 0, 19, race.results_final ? "Final Results" : "Unofficial Results");
    glPushMatrix();
    line_down();
    glScalef(0.5f, 0.5f, 1);
    const struct {
        float left, right;
        const char* text;
    } heads[] = {{0, 4, "Pos."}, {4, 8, "No."}, {8, 12.5f, "Lap"}, {12.5f, 23, "Gap"}, {23, 33, "Best Time"}, {33, 38, "BLap"}};
    for (const auto& head : heads) draw_text_centred_shadowed(1, 1, 1, 1, head.left, head.right, head.text);
    glPopMatrix();
    line_down();
    line_down();
    int drawn = 0;
    const Rider* ahead = nullptr;
    for (int i = 0; i < order.count; ++i) {
        const RunningEntry& entry = order.entries[size_t(i)];
        const Rider* r = slot_rider(race, entry.slot);
        // Before results are final, only finished riders get a row. Riders skipped here still
        // become the one ahead, so each gap is measured to the entry just before it.
        if (!r || (!race.results_final && !r->finished)) {
            if (r) ahead = r;
            continue;
        }
        // Every second drawn row gets a light band, and the frame's own rider gets brighter text.
        if (drawn++ % 2 == 1) fill_rect(1, 1, 1, 0.25f, 0, 1, 19, 0);
        const float c = entry.slot == hud_slot ? 1.0f : 0.75f;
        char text[64];
        auto item = [&](float right) { draw_text_right_shadowed(c, c, c, 1, right, text); };
        snprintf(text, sizeof text, "%d", i + 1);
        item(1.5f);
        snprintf(text, sizeof text, "%3s", r->gear_names.number);
        item(4);
        snprintf(text, sizeof text, "L%d", laps_of_gates(race, entry.position));
        item(6.25f);
        float gap = 0;
        if (!ahead || !gap_seconds(*r, *ahead, gap)) gap = 0;
        snprintf(text, sizeof text, "%7.3f", double(gap));
        item(11);
        const int best = best_lap(race, *r);
        format_thousandths(text, sizeof text, lap_time(race, *r, best));
        item(16.5f);
        snprintf(text, sizeof text, "(%d)", best);
        item(19);
        line_down();
        ahead = r;
    }
    if (!race.results_final || order.count == 0) return;
    const RunningEntry& winner = order.entries[0];
    char total[64], t[32];
    // The winner's finishing tic minus the start tic, in thousandths.
    format_thousandths(t, sizeof t, float((winner.time - race.start_tic) * kTicSeconds));
    snprintf(total, sizeof total, "Total Race Time: %s", t);
    draw_text_shadowed(0.75f, 0.75f, 0.75f, 1, total);
    line_down();
    line_down();
    glPushMatrix();
    glScalef(0.5f, 0.5f, 1);
    for (int i = 0; i < order.count; ++i) {
        const RunningEntry& entry = order.entries[size_t(i)];
        const Rider* r = slot_rider(race, entry.slot);
        if (!r || r->gates_passed <= 0 || r->gates_passed > int(r->gate_crossings.size())) continue;
        const int last_crossing = r->gate_crossings[size_t(r->gates_passed - 1)];
        // A rider whose entry time is later than its last gate crossing has time added, and it is
        // listed as penalized.
        if (entry.time <= last_crossing) continue;
        // The penalty: laps taken away, then the rest in seconds.
        const int laps_taken = std::max(0, laps_of_gates(race, r->gates_passed) - laps_of_gates(race, entry.position));
        char line[256];
        int n = snprintf(line, sizeof line, "%3s penalized ", r->gear_names.number);
        if (laps_taken > 0)
            n += snprintf(line + n, sizeof line - size_t(n), "%d %s ", laps_taken, laps_taken == 1 ? "lap" : "laps");
        snprintf(line + n, sizeof line - size_t(n), "%.2f seconds for cutting track",
                 double(entry.time - last_crossing) * kTicSeconds);
        draw_text_shadowed(1, 0, 0, 1, line);
        line_down();
    }
    glPopMatrix();
}

}  // namespace

// engine_speed in radians per second, times 60/(2π), gives revolutions per minute.
float engine_rpm(const Rider& rider) { return rider.engine_speed * 60.0f / (2 * kPiF); }

// For example, 8000 rpm gives 8000*0.000046875 = 0.375, so the needle angle is 0, and each further
// 1000 rpm adds 16.875 degrees.
float needle_degrees(float rpm) { return (rpm * 0.000046875f - 0.375f) * 360.0f; }

// Gears fill the 3 by 3 grid left to right, then top to bottom. Gear 4 is column 1, row 1;
// negative gears use cell 0, and gears from 9 on wrap to row 0.
void gear_cell(int gear, int& column, int& row) {
    const int g = std::max(gear, 0);
    column = g % 3;
    row = (g / 3) % 3;
}

bool gap_seconds(const Rider& rider, const Rider& other, float& seconds) {
    // The last gate both riders have passed and both have crossing records for.
    const int common = std::min({rider.gates_passed, other.gates_passed, int(rider.gate_crossings.size()),
                                 int(other.gate_crossings.size())});
    seconds = 0;
    if (common <= 0) return false;
    const int a = rider.gate_crossings[size_t(common - 1)], b = other.gate_crossings[size_t(common - 1)];
    // A negative crossing tic counts as no record, and then there is no gap.
    if (a < 0 || b < 0) return false;
    // Positive when rider crossed after other, that is, when rider is behind.
    seconds = float(double(a - b) * kTicSeconds);
    return true;
}

// r is a row-major rotation with a row stride of 4.
float lean_angle(const float normal[3], const double* r) {
    // The frame's axes are the rotation's columns; the normal in them is R transposed times it.
    const double x = r[0] * normal[0] + r[4] * normal[1] + r[8] * normal[2];
    const double y = r[1] * normal[0] + r[5] * normal[1] + r[9] * normal[2];
    // The lean is the angle of the normal's x part against its y part in the frame, signed by
    // which side it falls to.
    return float(std::atan2(x, y));
}

void draw_lean_indicator(const ScreenTangents& view, float lean) {
    const float span = std::fabs(lean);
    const float start = lean >= 0 ? -kPiF / 2 : kPiF / 2;
    // At least 2 steps, so the strip always has one quad, with more steps as the arc widens.
    const int steps = int(span * 9.867606f) + 2;
    // The arc is red only past a lean threshold. Below it, the colour is black.
    const float c = span > 0.6283185f ? 1.0f : 0.0f;
    corner(view, 0, 0, view.ty * 0.93361005f);
    blend_on();
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i < steps; ++i) {
        // The arc starts at -π/2 for a lean of 0 or more, or at π/2 for a negative one, and sweeps
        // by lean. The inner edge is transparent and the outer edge is a quarter opaque.
        const float theta = start + lean * float(i) / float(steps - 1);
        glColor4f(c, 0, 0, 0);
        glVertex3f(0.5f * std::sin(theta), 0.5f * std::cos(theta), 0);
        glColor4f(c, 0, 0, 0.25f);
        glVertex3f(std::sin(theta), std::cos(theta), 0);
    }
    glEnd();
    glColor4f(1, 1, 1, 1);
    glDisable(GL_BLEND);
    glPopMatrix();
}

void format_tenths(char* out, size_t size, float seconds) {
    // Truncates and never rounds, with negatives shown as 0. For example, 83.47 seconds gives 834
    // tenths, which shows as "1:23.4".
    const int tenths = int(std::max(seconds, 0.0f) * 10);
    snprintf(out, size, "%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
}

void format_thousandths(char* out, size_t size, float seconds) {
    // Truncates the same way. For example, 61.5 seconds gives 61500 ms, which shows as "1:01.500".
    const int ms = int(std::max(seconds, 0.0f) * 1000);
    snprintf(out, size, "%d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
}

void load_hud_pictures() {
    hud_state.pictures.tach = load_texture("!@tach.png");
    hud_state.pictures.shifter = load_texture("!@shifter.png");
    hud_state.pictures.pitboard = load_texture("!@pitboard.png");
    hud_state.pictures.title = load_texture("!@title.png");
}

void clear_render_stats() { hud_state.maxima = RenderCounts{}; }

void draw_hud(const RaceState& race, const HudFrame& frame) {
    // The HUD is flat overlay drawing, so depth, alpha test and lighting are off for everything
    // after.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    const Rider* rider = slot_rider(race, frame.slot);
    // The rider panels need a viewed rider. The map and intro are drawn without one too.
    if (rider) {
        if (hud_state.switches.suspension_graph) draw_suspension_graph(race, frame.view);
        draw_dial(*rider, frame.view);
        draw_pit_board(race, *rider, frame.view);
        if (hud_state.switches.lean_indicator) draw_rider_lean(race, *rider, frame.view);
        const RaceSlot& slot = race.slots[size_t(frame.slot)];
        // A replay slot's name is centred near the bottom, on a text screen 30 lines high.
        if (slot.kind == SlotKind::Replay && !slot.name.empty()) {
            begin_text_screen(frame.view, 30);
            glTranslatef(0, -28, 0);
            draw_text_centred_shadowed(1, 1, 1, 1, 0, 30 * frame.view.tx / frame.view.ty, slot.name.c_str());
            end_text_screen();
        }
    }
    draw_track_map(race, frame);
    draw_race_intro(race, frame);
}

// One column of text lines on a 50-line text screen, drawn after the results board when one is
// shown.
void draw_text_column(const RaceState& race, HudFrame& frame) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    begin_text_screen(frame.view, 50);
    const RunningOrder& order = shown_order(race);
    if (order.count > 0) {
        const Rider* first = slot_rider(race, order.entries[0].slot);
        // The board appears once the shown order's first rider has finished. The column then moves
        // right past its 19-unit width.
        if (first && first->finished) {
            glPushMatrix();
            draw_results_board(race, frame.slot);
            glPopMatrix();
            glTranslatef(19.5f, 0, 0);
        }
    }
    char line[256];
    auto hud_line = [&] {
        draw_text_hud(line);
        line_down();
    };
    const HudSwitches& on = hud_state.switches;
    // Shows the slowest frame since the last draw, then resets the max step to 0 and the min step
    // to 1, so the next frame starts fresh.
    if (on.draw_fps && frame.max_frame_step) {
        const double step = *frame.max_frame_step;
        snprintf(line, sizeof line, "FPS - %d", step > 0 ? int(1 / step) : 0);
        hud_line();
        *frame.max_frame_step = 0;
        if (frame.min_frame_step) *frame.min_frame_step = 1;
    }
    if (on.draw_time) {
        const int tenths = int(double(std::max(0, race.tic - race.start_tic)) * kTicSeconds * 10);
        snprintf(line, sizeof line, "Time - %d:%02d.%d ", tenths / 600, tenths / 10 % 60, tenths % 10);
        hud_line();
    }
    if (on.draw_ping && race.online.connected && race.online.client_slot != kNoSlot) {
        // The offset is the server's tic ahead of the local tic, in milliseconds.
        snprintf(line, sizeof line, "Ping - %dms (%dms offset)", int(frame.client_ping_tics * kTicSeconds * 1000),
                 int((race.online.server_tic - race.tic) * kTicSeconds * 1000));
        hud_line();
    }
    const Rider* rider = slot_rider(race, frame.slot);
    if (on.draw_speed && rider && rider->bodies[BodyFrame]) {
        const dReal* v = dBodyGetLinearVel(rider->bodies[BodyFrame]);
        snprintf(line, sizeof line, "Speed - %.2f", std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * 0.6818182);
        hud_line();
    }
    if (on.draw_render_stats) {
        RenderCounts& max = hud_state.maxima;
        const RenderCounts& now = frame.counts;
        const struct {
            const char* label;
            int value;
            // A reference into hud_state.maxima, so each line both updates and shows the running
            // maximum.
            int& maximum;
        } stats[] = {{"Ground polygons", now.ground_polygons, max.ground_polygons},
                     {"Model polygons", now.model_polygons, max.model_polygons},
                     {"Billboards", now.billboards, max.billboards},
                     {"Decals", now.decals, max.decals},
                     {"Texture Changes", now.texture_changes, max.texture_changes},
                     {"Shader Changes", now.shader_changes, max.shader_changes}};
        for (const auto& stat : stats) {
            stat.maximum = std::max(stat.maximum, stat.value);
            snprintf(line, sizeof line, "%s - %d max=%d", stat.label, stat.value, stat.maximum);
            hud_line();
        }
        snprintf(line, sizeof line, "Terrain texture age - %d", frame.terrain_texture_age);
        hud_line();
        snprintf(line, sizeof line, "Reshades pending - %d", frame.reshades_pending);
        hud_line();
    }
    if (frame.sticky_dab) {
        snprintf(line, sizeof line, "Dabbing!");
        hud_line();
    }
    // The shown part of the message ring, one line each, in the ring's order.
    for (int i = 0; i < message_ring.shown; ++i) {
        snprintf(line, sizeof line, "%s", shown_message(i));
        hud_line();
    }
    end_text_screen();
}

// A ticker of cells 21.5 units wide runs across the top of a 40-line text screen, with a lap board
// at the right edge.
void draw_broadcast_overlay(const RaceState& race, const HudFrame& frame) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    begin_text_screen(frame.view, 40);
    const float W = frame.view.tx * 40 / frame.view.ty;
    const RunningOrder& order = shown_order(race);
    // A spectator online is not in the list.
    const bool spectator = race.online.connected && race.online.gate_position == kNoSlot;
    int slots[kRiderSlots], n = 0;
    for (int i = 0; i < order.count; ++i) {
        const int slot = order.entries[size_t(i)].slot;
        if (!slot_rider(race, slot)) continue;
        if (spectator && race.slots[size_t(slot)].kind == SlotKind::Human) continue;
        slots[n++] = slot;
    }
    // The ticker moves one cell every 2 seconds, and x slides smoothly within that time. For
    // example, at clock 5, p = 2.5, so x starts at -10.75 and the first cell shows entry 2 modulo
    // n+1.
    const double p = frame.game_clock / 2;
    float x = float((std::floor(p) - p) * 21.5);
    // Cycling through n+1 leaves one blank cell between passes of the list. With n = 0, every cell
    // is blank.
    int i = int(std::fmod(std::floor(p), double(n + 1)));
    char text[64];
    while (x < W) {
        glPushMatrix();
        glTranslatef(x, -0.25f, 0);
        fill_rect(0, 0, 0, 1, 0, 2, 21.5f, -1);
        if (i < n) {
            const Rider& r = *slot_rider(race, slots[i]);
            snprintf(text, sizeof text, "%d", i + 1);
            draw_text_centred(1, 1, 1, 1, 0, 3, text);
            fill_rect(1, 1, 1, 1, 3, 1, 6, 0);
            snprintf(text, sizeof text, "%3s", r.gear_names.number);
            draw_text_centred(0, 0, 0, 1, 3, 6, text);
            fill_rect(1, 1, 1, 1, 6.5f, 1, 21.5f, 0);
            draw_text_centred(0, 0, 0, 1, 6.5f, 21.5f, race.slots[size_t(slots[i])].name.c_str());
            float gap = 0;
            // A gap line is shown only to the rider before it in the ticker, and only when
            // positive.
            if (i > 0 && gap_seconds(r, *slot_rider(race, slots[i - 1]), gap) && gap > 0) {
                glTranslatef(0, -1, 0);
                snprintf(text, sizeof text, "%7.3f", double(gap));
                draw_text(1, 1, 1, 1, text);
            }
        }
        glPopMatrix();
        x += 21.5f;
        i = (i + 1) % (n + 1);
    }

    // The lap board: green, white on the last lap, checkered once the leader is done.
    const Rider* leader = n > 0 ? slot_rider(race, slots[0]) : nullptr;
    if (leader) {
        glPushMatrix();
        glTranslatef(W - 5, -1.25f, 0);
        const int laps = lap_count(race, *leader);
        // Checkered once the leader's laps reach laps_to_run. White with one lap or less left.
        // Green otherwise.
        if (laps >= race.laps_to_run) {
            fill_rect(1, 1, 1, 1, 0, 1, 5, 0);
            for (int k = 0; k < 4; ++k) {
                // Four squares of 1.25 alternate between the top and bottom half, giving a two-row
                // checker over the white.
                const float y0 = k % 2 == 0 ? 0.5f : 0.0f;
                fill_rect(0, 0, 0, 1, 1.25f * float(k), y0 + 0.5f, 1.25f * float(k + 1), y0);
            }
        } else {
            const bool last_lap = race.laps_to_run - laps <= 1;
            fill_rect(last_lap ? 1 : 0, 1, last_lap ? 1 : 0, 1, 0, 1, 5, 0);
            snprintf(text, sizeof text, "Lap %d", laps + 1);
            draw_text_centred(0, 0, 0, 1, 0, 5, text);
        }
        glPopMatrix();
    }
    end_text_screen();
}

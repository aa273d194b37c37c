/*
 * Draws the loading and title screen with the fixed-function pipeline: a projection that places
 * everything on the plane z = -1, a black backdrop, the title picture, an optional progress bar, a
 * status line and the version. show_loading links this to the platform's frame. It drains events,
 * begins a frame, advances the step-based progress, draws, ends the frame, and records the longest
 * gap between two redraws together with the message that was on screen during it. begin_loading
 * resets the counters before a load. finish_loading stores the load's step count as the yardstick
 * for the next one.
 */
#include "ui/loading_screen.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>

#include "core/version.h"
#include "platform/platform.h"
#include "render/text.h"
#include "render/textures.h"
#include "ui/hud.h"

namespace {

// The cap on the stored message; show_loading cuts longer messages to this many characters.
constexpr size_t kMessageChars = 79;

// Everything on the loading screen lies on the plane z = -1, so any field of view shows it the
// same way; a 90 degree vertical one makes ty = 1.
ScreenTangents loading_projection(int width, int height) {
    ScreenTangents view;
    view.ty = 1;
    // A zero height falls back to an aspect of 1 instead of dividing by zero.
    view.tx = height > 0 ? float(width) / float(height) : 1;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With the near plane at 0.5 and half extents tx/2 and 1/2, the plane z = -1 (twice as far)
    // spans x in -tx..tx and y in -1..1, so the window edges are exactly ±tx and ±ty there.
    glFrustum(-view.tx * 0.5, view.tx * 0.5, -0.5, 0.5, 0.5, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return view;
}

void draw_title(const ScreenTangents& view) {
    // The 2:1 picture covers the window. By default it fills the height with half-width 2ty, so on
    // a 16:9 window (tx 1.78) its sides are cut off. On a window wider than 2:1, such as tx = 3,
    // it fills the width instead (x = 3, y = 1.5) and its top and bottom are cut off.
    float x = 2 * view.ty, y = view.ty;
    if (view.tx > 2 * view.ty) {
        x = view.tx;
        y = view.tx / 2;
    }
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    // Decal mode shows the texture's own colour regardless of the current colour; modulate is
    // restored afterwards so that later text and rectangles are tinted as usual.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    bind_texture(hud_state.pictures.title);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-x, y, -1);
    glTexCoord2f(0, 1);
    glVertex3f(-x, -y, -1);
    glTexCoord2f(1, 1);
    glVertex3f(x, -y, -1);
    glTexCoord2f(1, 0);
    glVertex3f(x, y, -1);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
}

// A slim bar across the lower part of the screen, filled by the progress.
void draw_progress(const ScreenTangents& view, float progress) {
    glPushMatrix();
    glTranslatef(0, 0, -1);
    // The bar is 1.2 tx wide at 72% of the way down, with a height of 2.5% of ty.
    const float half = view.tx * 0.6f, y = -view.ty * 0.72f, h = view.ty * 0.025f;
    // A translucent black backing, half a bar height larger on each side, lies under the filled
    // part.
    fill_rect(0, 0, 0, 0.6f, -half - h * 0.5f, y + h * 1.5f, half + h * 0.5f, y - h * 0.5f);
    // Progress is clamped to 0..1, so the fill never runs past either end of the backing.
    fill_rect(1.0f, 0.75f, 0.16f, 1, -half, y + h, -half + 2 * half * std::clamp(progress, 0.0f, 1.0f), y);
    glPopMatrix();
}

}  // namespace

bool loading_redraw_due(const LoadingScreen& screen, double now) {
    // A negative last_redraw means nothing has been drawn yet, so the first call is always due;
    // after that, redraws are at least 1/16 s (62.5 ms) apart.
    return screen.last_redraw < 0 || now - screen.last_redraw >= 1.0 / 16;
}

void begin_loading(LoadingScreen& screen) {
    screen.last_redraw = -1;  // the first keep-alive of a load draws at once
    screen.steps = 0;
    screen.progress = 0;
}

void finish_loading(LoadingScreen& screen) {
    // A load that drew no frames keeps the previous expectation rather than setting it to zero.
    if (screen.steps > 0) screen.expected_steps = screen.steps;
    screen.progress = 1;
}

void show_loading(LoadingScreen& screen, Platform& platform, const char* message) {
    platform_drain_events(platform);
    FrameSize size;
    // With no drawable, the call returns before counting a step or timing a gap.
    if (!platform_begin_frame(platform, &size)) return;
    // The bar approaches the end without reaching it until the load says it is done.
    ++screen.steps;
    // For example, with 40 expected steps the 10th redraw shows 0.25; past 39 steps the bar holds
    // at 0.98. The max keeps it from ever moving backwards.
    screen.progress = std::max(screen.progress,
                               std::min(0.98f, float(screen.steps) / float(std::max(screen.expected_steps, 1))));
    draw_title_screen(size.width, size.height, message, screen.progress);
    platform_end_frame(platform);

    const double now = platform_now(platform);
    // The gap that ends now is charged to the message from the previous call, so this check must
    // run before screen.message is replaced below.
    if (screen.last_redraw >= 0 && now - screen.last_redraw > screen.longest) {
        screen.longest = now - screen.last_redraw;
        screen.slowest_message = screen.message;
    }
    screen.message = std::string(message ? message : "").substr(0, kMessageChars);
    screen.last_redraw = now;
}

void draw_title_screen(int width, int height, const char* status, float progress) {
    const ScreenTangents view = loading_projection(width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glPushMatrix();
    glTranslatef(0, 0, -1);
    // A full-window black rectangle on the z = -1 plane clears whatever the frame held.
    fill_rect(0, 0, 0, 1, -view.tx, -view.ty, view.tx, view.ty);
    glPopMatrix();
    draw_title(view);
    if (progress >= 0) draw_progress(view, progress);
    if (status && *status) {
        begin_text_screen(view, 25);
        glTranslatef(0.5f, -0.25f, 0);
        draw_text_shadowed(1, 1, 1, 1, status);
        end_text_screen();
    }
    glPushMatrix();
    glTranslatef(view.tx, -view.ty, -1);
    // The version is drawn at a scale of ty/16 from the bottom-right corner, nudged inward so that
    // it stays on screen.
    glScalef(view.ty / 16, view.ty / 16, 1);
    glTranslatef(-0.5f, 0.5f, 0);
    draw_text_right_shadowed(0.75f, 0.75f, 0.75f, 1, 0, kTarvexVersion);
    glPopMatrix();
}

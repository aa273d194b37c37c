// x11-grab WINDOW FILE.png: what the window shows, saved as an RGB PNG, for tests that look at the
// game's screen from outside it (the window id as xdotool prints it).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "image/png_codec.h"

// Exits with 2 on wrong usage, and with 1 when there is no display, the window cannot be read, or
// the PNG cannot be written.
int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: x11-grab WINDOW FILE.png\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "x11-grab: no X display\n");
        return 1;
    }
    // Base 0 accepts the decimal id xdotool prints as well as a 0x hex id.
    const Window window = Window(strtoul(argv[1], nullptr, 0));
    XWindowAttributes attributes;
    XImage* shot = nullptr;
    // If the attributes cannot be read, `shot` stays null and takes the same error path as a
    // failed grab.
    if (XGetWindowAttributes(display, window, &attributes))
        shot = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                         ZPixmap);
    if (!shot) {
        fprintf(stderr, "x11-grab: can't read window %s\n", argv[1]);
        XCloseDisplay(display);
        return 1;
    }
    Image image;
    image.width = shot->width;
    image.height = shot->height;
    image.channels = 3;
    image.pixels.resize(size_t(image.width) * size_t(image.height) * 3);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const unsigned long p = XGetPixel(shot, x, y);
            uint8_t* out = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 3];
            // Each channel is masked and then shifted down by the position of its mask's lowest
            // set bit. For example, a red_mask of 0xff0000 shifts by 16 and leaves red in the low
            // eight bits.
            out[0] = uint8_t((p & shot->red_mask) >> __builtin_ctzl(shot->red_mask));
            out[1] = uint8_t((p & shot->green_mask) >> __builtin_ctzl(shot->green_mask));
            out[2] = uint8_t((p & shot->blue_mask) >> __builtin_ctzl(shot->blue_mask));
        }
    // The pixels are already copied into `image`, so the X image and the display can go before
    // encoding.
    XDestroyImage(shot);
    XCloseDisplay(display);
    std::vector<uint8_t> png;
    FILE* file = fopen(argv[2], "wb");
    // Encoding runs first, and the write is attempted only if encoding worked and the file opened.
    // ok needs every byte written.
    const bool ok = encode_png_8bit(image, png) && file && fwrite(png.data(), 1, png.size(), file) == png.size();
    // The file is closed whether or not the write succeeded.
    if (file) fclose(file);
    if (!ok) fprintf(stderr, "x11-grab: can't write %s\n", argv[2]);
    return ok ? 0 : 1;
}

#pragma once
// The menu and console keys as a player's keyboard gives them (PC scan codes, 0x100 = extended),
// for tests that drive the front end without a window.
#include "ui/menu.h"

inline MenuKeys menu_test_keys() {
    MenuKeys k;
    k.up = key_control(0x148);
    k.down = key_control(0x150);
    k.left = key_control(0x14B);
    k.right = key_control(0x14D);
    k.enter = key_control(0x1C);
    k.keypad_enter = key_control(0x11C);
    k.click = kControlMouseLeft;
    k.page_up = key_control(0x149);
    k.page_down = key_control(0x151);
    k.backspace = key_control(0x0E);
    k.del = key_control(0x153);
    k.tab = key_control(0x0F);
    return k;
}

#pragma once
// A modal message box with an OK button. The text always goes to standard error as well, so a
// player without a display (or a log reader) sees the same words.
void message_box(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Headless runs show no boxes: the text still goes to standard error.
void message_box_set_windowed(bool windowed);

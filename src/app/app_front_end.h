#pragma once
// The front end as the program runs it: its keys resolved, the pressed controls the main loop
// hands it, the mouse over its items, and what its pages ask for (start a race, a time trial, a
// demo, quit) carried out here, where the race may be touched.
struct App;
struct InputEvent;

// After start-up has the tracks, the demos and the window: points the menus at them and
// resolves the fixed keys.
void set_up_front_end(App& app);

// A control while a page is on screen (the console page included); "esc" is the loop's.
void front_end_event(App& app, const InputEvent& event);

// Step 5 of a pass: a drag with the button held, or the item under a moved cursor selected.
void front_end_cursor(App& app);

// Whether the console key opened the console line (no menu on screen, outside the editor).
bool open_console_on_key(App& app, const InputEvent& event);

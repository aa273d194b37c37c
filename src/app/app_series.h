#pragma once
// The points series as the program runs them: loaded at start-up, an event started from the
// standings page, and the counting race's result recorded when the race ends, before the next
// race reset, or when the program ends, whichever comes first.
struct App;

// Start-up: every ".series" of the file index against the track list.
void load_app_series(App& app);

// Starts the shown series' next event; a counting start then waits for its result. Nothing when
// every event is done, and a counting start is refused while that series' event already runs.
void start_series_event(App& app, int series, bool counting);

// Records the pending event's result (if any) from the race as it stands and clears it; the
// standings file is rewritten. A result no longer wanted (the points were reset) is dropped.
void record_series_result(App& app);

// After the tics: a counting race whose results became final is recorded.
void series_after_tics(App& app);

/*
 * Runs points series events. start_series_event resets the race to a series' next event, and for a
 * counting start it keeps the series index and its completed count as pending.
 * record_series_result, called from series_after_tics once results are final or directly at other
 * times, records the finish and rewrites the standings. A pending_series of -1 means nothing is
 * pending.
 */
#include "app/app_series.h"

#include "app/app_net.h"
#include "app/main_loop.h"
#include "core/messages.h"
#include "core/tic.h"
#include "files/file_index.h"
#include "net/client.h"
#include "platform/log.h"
#include "series/series_race.h"

void load_app_series(App& app) {
    load_series(app.series, file_index(), app.tracks.dirs, startup_options.debug_level);
    app.front_end.series = &app.series;
}

void start_series_event(App& app, int index, bool counting) {
    SeriesBook& book = app.series;
    // An out-of-range index, or an event whose track is not in the list, is ignored without a
    // message.
    if (index < 0 || index >= int(book.series.size())) return;
    Series& series = book.series[size_t(index)];
    if (series.completed >= series.event_count()) {
        print_message("The series is over: Reset Points to ride it again");
        return;
    }
    // Only a counting start of the series already pending is refused; a practice start goes ahead,
    // and a counting start of another series replaces the pending one.
    if (counting && book.pending_series == index) {
        print_message("This event is already under way");
        return;
    }
    const SeriesEvent& event = series.events[size_t(series.completed)];
    if (event.track < 0 || event.track >= int(app.tracks.dirs.size())) return;
    // The completed count is kept so record_series_result can tell whether the series has moved on
    // since the start.
    const int completed = series.completed;
    const LineUp line_up = series_line_up(series);
    RaceReset request;
    request.line_up = &line_up;
    request.record_demo = settings.record_demo.index == 1;
    // Minutes become whole tics: minutes * 60 / kTicSeconds, truncated.
    request.minutes_tics = int32_t(event.minutes * 60 / kTicSeconds);
    request.laps = event.laps;
    request.robot_skill = series.robot_skill;
    set_menu_page(app.front_end, kNoMenuPage);
    disconnect_now(app.net, *app.race);  // a series race is offline
    // The Track choice follows, so that a New Race afterwards shows the track it runs on.
    app.front_end.track_choice.index = event.track;
    settings.track = app.track.dir = app.tracks.dirs[size_t(event.track)];
    app.track.display_name = app.tracks.names[size_t(event.track)];
    // The reset records a counting race that runs (this series' too, for a practice start).
    reset_app_race(app, request);
    book.race_title = event.title;
    if (counting) {
        book.pending_series = index;
        book.pending_completed = completed;
    }
    log_printf("Points series %s: event %d (%s) %s\n", series.index_name.c_str(), completed + 1,
               event.title.c_str(), counting ? "started" : "practice");
}

void record_series_result(App& app) {
    SeriesBook& book = app.series;
    const int index = book.pending_series, completed = book.pending_completed;
    if (index < 0) return;
    // Pending is cleared before any check, so a dropped result still leaves nothing pending.
    book.pending_series = book.pending_completed = -1;
    if (index >= int(book.series.size())) return;
    Series& series = book.series[size_t(index)];
    // The result is dropped when the series' completed count has changed since the start, for
    // example after the points were reset, or when every event is already done.
    if (series.completed != completed || completed >= series.event_count()) return;
    const bool final_results = app.race->results_final;
    record_finish(series, series_finish_order(*app.race));
    write_standings(series);
    log_printf("Points series %s: event %d recorded from the %s\n", series.index_name.c_str(), completed + 1,
               final_results ? "final results" : "race as it stood");
}

void series_after_tics(App& app) {
    if (app.series.pending_series >= 0 && app.race->results_final) record_series_result(app);
}

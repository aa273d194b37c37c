/*
 * Joins the network client to the rest of the program. start_app_network fills the client with
 * callbacks into the App, the player's details and the start-up options, and connects only when an
 * address was given. The main loop then calls app_network_tic before each race tic and
 * app_network_after_race_tic after it, and stop_app_network at the end, which disconnects at once.
 */
#include "app/app_net.h"

#include <algorithm>
#include <cstdlib>

#include "app/main_loop.h"
#include "config/game_content.h"
#include "config/startup_options.h"
#include "net/client.h"
#include "platform/headless.h"

namespace {

ClientInfo player_info(const App& app) {
    ClientInfo info;
    info.bike = app.player_setup.bike.name();
    // The gear textures join here once the texture-variant lists exist; empty means none chosen.
    info.number = app.player_setup.number.text.substr(0, 3);
    info.name = app.player_setup.name.text;
    return info;
}

NetServices app_net_services(App& app) {
    NetServices services;
    services.track_installed = [&app](const std::string& track) {
        const std::vector<std::string>& dirs = app.tracks.dirs;
        // A track counts as installed only when its name exactly matches one of the local track
        // directories.
        return std::find(dirs.begin(), dirs.end(), track) != dirs.end();
    };
    services.start_race = [&app](const RaceReset& request) {
        // The track to load is the server's. The local settings add only whether to record a demo
        // and the robot skill.
        app.track.dir = app.net.track_name;
        app.track.display_name = track_display_name(app.tracks, app.track.dir);
        RaceReset with_settings = request;
        with_settings.record_demo = settings.record_demo.index == 1;
        with_settings.robot_skill = settings.robot_skill.index;
        const bool loaded = reset_app_race(app, with_settings);
        // Only after a successful load does the view move to the slot the server gave this client.
        if (loaded) app.loop.viewed_slot = app.race->online.client_slot;
        return loaded;
    };
    services.arcade_disabled = [&app]() { app.player_setup.arcade_disabled_by_server = true; };
    return services;
}

}  // namespace

void start_app_network(App& app) {
    NetClient& net = app.net;
    net.services = app_net_services(app);
    net.fixed_files_ok = game_content.fixed_files_ok;
    net.fake_lag = startup_options.fake_lag;
    net.fake_loss = startup_options.fake_loss;
    net.player = player_info(app);
    net.password = startup_options.password;
    // When no password was given on the command line, one is read from an environment variable
    // instead.
    if (!net.password)
        if (const char* from_environment = getenv("TARVEX_PASSWORD")) net.password = from_environment;
    if (!startup_options.connect_address) return;
    set_connect_address(net, *startup_options.connect_address);
    if (startup_options.headless) headless_use_real_clock(app.platform);
}

void connect_from_menu(App& app, const std::string& address) {
    // Player details are read again here, so setup changes made in the menus reach the server.
    app.net.player = player_info(app);
    set_connect_address(app.net, address);
}

bool app_network_tic(App& app, double now) {
    network_step(app.net, *app.race, now);
    app.front_end.socket_open = app.net.socket != kNoSocket;  // "Connect" reads "Disconnect"
    // Returns false only while connected and the server's tic estimate is still below 1.
    // Unconnected play always continues.
    return !net_connected(app.net) || app.net.server_tic_estimate >= 1;
}

void app_network_after_race_tic(App& app) { send_race_events(app.net, *app.race); }

void stop_app_network(App& app) { disconnect_now(app.net, *app.race); }

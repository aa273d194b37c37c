#pragma once
// The program's side of the race server client: it hands the client the command line's
// connection, the player's choices and a way to start the server's race, runs the client's step
// before each race tic, and leaves the server when the program ends.
#include <string>

struct App;

// After the first race: --connect (with its password, from --password, --password-file or
// $TARVEX_PASSWORD) starts a connection on the next tic. A headless run that connects follows
// real time from then on.
void start_app_network(App& app);

// The Multiplayer page's "Connect": the player's current choices go to the server named.
void connect_from_menu(App& app, const std::string& address);

// Before each race tic. False while connected and the server has not yet sent a tic: the race
// waits for it.
bool app_network_tic(App& app, double now);

// After each race tic: what the race did that the server must hear (the rider's ruts).
void app_network_after_race_tic(App& app);

// The program ends: the server is told at once.
void stop_app_network(App& app);

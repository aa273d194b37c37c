#pragma once
// The whole program: start-up in its fixed order, the main loop, and shutdown in reverse.
// Returns the exit status: 0 after a normal shutdown, 1 on a command-line error, a bad input
// script or a window that cannot be opened.
int tarvex_main(int argc, char** argv);

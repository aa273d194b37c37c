/*
 * Program entry; hands the command line to tarvex_main unchanged.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return tarvex_main(argc, argv); }

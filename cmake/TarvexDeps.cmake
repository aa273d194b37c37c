# Every dependency comes from Debian's packages (the root Makefile installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(SDL2 REQUIRED)
pkg_check_modules(ODE REQUIRED IMPORTED_TARGET ode)
# GL entry points and extension queries for the renderer.
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
# Duktape is compiled from the source duktape-dev ships (src/script/CMakeLists.txt).
find_package(GTest REQUIRED)
if(TARVEX_BENCH)
  find_package(benchmark REQUIRED)
endif()

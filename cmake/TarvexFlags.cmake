# Flags shared by every Tarvex target. Determinism matters more than the last few per cent of
# speed: no fused multiply-add contraction, no fast-math, no host-specific instruction sets, so
# that a race gives the same bits on every machine.
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_library(tarvex_flags INTERFACE)
target_compile_options(tarvex_flags INTERFACE -Wall -Wextra -ffp-contract=off)
target_include_directories(tarvex_flags INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(TARVEX_SANITIZE)
  set(TARVEX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  target_compile_options(tarvex_flags INTERFACE ${TARVEX_SANITIZER_FLAGS})
  target_link_options(tarvex_flags INTERFACE ${TARVEX_SANITIZER_FLAGS})
endif()

# tarvex_subsystem(name SOURCES ... DEPS ...): one static library per subsystem folder. Its
# dependencies mirror the subsystem's place in the architecture, so a call into a subsystem
# that is not listed fails to link.
function(tarvex_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(tarvex_${name} STATIC ${ARG_SOURCES})
  target_link_libraries(tarvex_${name} PUBLIC tarvex_flags ${ARG_DEPS})
endfunction()

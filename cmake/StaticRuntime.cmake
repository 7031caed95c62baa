# GATEKEEP and KITTY run once for every step of a connection, and gatekeep-host once for every
# connection, so loading the shared C++ runtime would cost each run more than its own work: they
# carry libstdc++ and libgcc inside them. The C library stays shared, so that faketime (an
# LD_PRELOAD of the clock calls) still sets their clock. A sanitizer build and a clang build (the
# fuzzing build) keep the shared runtime that their own libraries expect.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT GATEKEEP_SANITIZE)
  foreach(program GATEKEEP KITTY gatekeep-host)
    target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
  endforeach()
  # gatekeep-host keeps of the runtime only what it calls: without the rest (locales, streams) it
  # is a third of its size, and each connection's start maps and faults in fewer pages.
  target_link_options(gatekeep-host PRIVATE -Wl,--gc-sections)
endif()

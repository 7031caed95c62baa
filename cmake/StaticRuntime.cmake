# GATEKEEP and KITTY run once for every step of a connection, so loading the shared C++ runtime
# would cost each run more than its own work: they carry libstdc++ and libgcc inside them. The C
# library stays shared, so that faketime (an LD_PRELOAD of the clock calls) still sets their clock.
# A sanitizer build and a clang build (the fuzzing build) keep the shared runtime that their own
# libraries expect.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT GATEKEEP_SANITIZE)
  target_link_options(GATEKEEP PRIVATE -static-libstdc++ -static-libgcc)
  target_link_options(KITTY PRIVATE -static-libstdc++ -static-libgcc)
endif()

#!/bin/sh
# The floor of a connection that GATEKEEP admits at once: a host written as a shell script, which
# runs GATEKEEP with the first run's words in the BBS directory and, on Admit, becomes the
# program with the callsign in its environment, as gatekeep-host does.
#   floor-host.sh GATEKEEP DIRECTORY CALLSIGN GATE PROGRAM
cd "$2" || exit 2
"$1" "$3" 0 x 0 x "$4" || exit 2
GATEKEEP_CALLSIGN=$3 exec "$5"

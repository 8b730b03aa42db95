#!/bin/sh
# Runs a Windows program of the build under Wine, in the build tree's own prefix and on the
# display that wine-session.sh started. Usage: wine-run.sh <prefix> <program.exe> [args...]
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -s "$prefix/.kelvo-display" ]; then
  DISPLAY=":$(cat "$prefix/.kelvo-display")"
  export DISPLAY
fi
exec /usr/lib/wine/wine64 "$@"

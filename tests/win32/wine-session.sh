#!/bin/sh
# Before the Windows tests: a Wine prefix in the build tree (made once, without the Mono and
# Gecko prompts), a private X display (FindWindowW needs one) and a wine server with Wine's
# services that stay up between test programs. After them: the server and the display end again.
# Usage: wine-session.sh start|stop <prefix>
set -eu
action=$1
prefix=$2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
server=/usr/lib/wine/wineserver
[ -x "$server" ] || server=$(command -v wineserver)

case "$action" in
  start)
    if [ ! -f "$prefix/system.reg" ]; then
      mkdir -p "$prefix"
      /usr/lib/wine/wine64 wineboot -i >"$prefix.init.log" 2>&1
      "$server" -w
    fi
    if [ -s "$prefix/.kelvo-xvfb-pid" ] && kill -0 "$(cat "$prefix/.kelvo-xvfb-pid")" 2>/dev/null; then
      exit 0
    fi
    rm -f "$prefix/.kelvo-display"
    setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp \
      3>"$prefix/.kelvo-display" </dev/null >/dev/null 2>&1 &
    echo $! >"$prefix/.kelvo-xvfb-pid"
    tries=0
    until [ -s "$prefix/.kelvo-display" ]; do
      tries=$((tries + 1))
      [ $tries -le 100 ] || { echo "Xvfb did not start" >&2; exit 1; }
      sleep 0.1
    done
    # -displayfd writes the number and a line feed; keep the number.
    tr -d '\n' <"$prefix/.kelvo-display" >"$prefix/.kelvo-display.tmp"
    mv "$prefix/.kelvo-display.tmp" "$prefix/.kelvo-display"
    # The server and Wine's own services outlive every test program; started here, they hold no
    # test's output open (ctest would wait for them), and later programs start quickly.
    # A server left from an earlier session (ended or still ending) would refuse the new one.
    "$server" -k 2>/dev/null || true
    "$server" -w
    "$server" -p </dev/null >/dev/null 2>&1
    DISPLAY=":$(cat "$prefix/.kelvo-display")" /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
    # The display has no window manager: Wine's windows are left unmanaged, or Wine waits for a
    # manager's answer (about 2 s) each time a window is hidden or destroyed.
    if [ ! -f "$prefix/.kelvo-unmanaged" ]; then
      /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
        </dev/null >/dev/null 2>&1 && touch "$prefix/.kelvo-unmanaged"
    fi
    ;;
  stop)
    "$server" -k 2>/dev/null || true
    if [ -s "$prefix/.kelvo-xvfb-pid" ]; then
      kill "$(cat "$prefix/.kelvo-xvfb-pid")" 2>/dev/null || true
      rm -f "$prefix/.kelvo-xvfb-pid" "$prefix/.kelvo-display"
    fi
    ;;
  *)
    echo "usage: $0 start|stop <prefix>" >&2
    exit 2
    ;;
esac

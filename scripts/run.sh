#!/usr/bin/env bash
# Installs what is missing, builds the dev preset, starts the demo hub (kelvo-devhub) and then
# Kelvo Hub against it. Without a display the program runs on a private Xvfb screen, and
# screenshots of the loading page and of the hub are saved instead (the script says where).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
build=${KELVO_BUILD_DIR:-build/dev}
cmake --preset dev -B "$build"
cmake --build "$build" -j "$(nproc)" --target kelvo-hub kelvo-devhub

session=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-run.XXXXXX")
shots="$build/run-screenshots"
pids=()
stop_all() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$session"
}
trap stop_all EXIT

# The demo hub answers its first probe after four seconds, so the loading page can be seen.
cat >"$session/scenario.json" <<'EOF'
{"rules": [{"path": "/api/version", "times": 1, "delay_ms": 4000}]}
EOF
"$build/tools/devhub/kelvo-devhub" --scenario "$session/scenario.json" \
  --record "$session/hub-records.jsonl" >"$session/devhub.log" 2>&1 &
pids+=($!)
sleep 1
if ! kill -0 "${pids[0]}" 2>/dev/null; then
  echo "kelvo-devhub did not start:" >&2
  cat "$session/devhub.log" >&2
  exit 1
fi
echo "Demo hub: $(grep -o 'https://[^ ]*' "$session/devhub.log" | head -n1)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$build/src/kelvo-hub" "$@"
  exit $?
fi

# No display: a private screen with a window manager and a session bus.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$session/display" \
  >"$session/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$session/display" ] && break; sleep 0.1; done
[ -s "$session/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$session/display")"
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)

mkdir -p "$shots"
LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 "$build/src/kelvo-hub" "$@" \
  >"$session/program.log" 2>&1 &
program=$!
pids+=("$program")

shown() { grep -q "\"ereignis\":\"$1\"" "$session/hub-records.jsonl" 2>/dev/null; }
# The loading page's mark (anything but the background colour) in the middle of the screen.
painted() {
  import -window root -crop 1x240+945+420 -depth 8 txt:- 2>/dev/null |
    grep -oE '#[0-9A-F]{6}' | grep -qv -e '#3B4A2E' -e '#000000'
}
for _ in $(seq 1 100); do painted && break; sleep 0.2; done
sleep 0.5
import -window root "$shots/loading.png"
echo "Loading page: $shots/loading.png"
for _ in $(seq 1 120); do
  shown titelleiste && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.5
done
if shown titelleiste; then
  sleep 0.5
  import -window root "$shots/hub.png"
  echo "Hub with its title bar: $shots/hub.png"
else
  import -window root "$shots/hub.png"
  echo "The hub did not appear within a minute; the screen as it was: $shots/hub.png" >&2
  cat "$session/program.log" >&2
  exit 1
fi

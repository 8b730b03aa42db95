#!/usr/bin/env bash
# Builds the benchmarks (dev preset), runs every one and prints one table of their figures.
# Exits non-zero when a figure misses its target or a benchmark fails.
# Usage: scripts/bench.sh [build folder]   (default: build/dev)
# A build folder configured before keeps its cache (its hub URL and port among it). The desktop
# benchmarks (start-up, memory, bridge round trip) start Xvfb, openbox and a session bus of their
# own and use the dev hub's port of that build folder; KELVO_BENCH_RUNS sets the number of starts.
# Rows marked "info" have no target.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}

cmake --preset dev -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target kelvo_benchmarks

rows=$(mktemp)
output=$(mktemp)
log=$(mktemp)
trap 'rm -f "$rows" "$output" "$log"' EXIT
status=0
while IFS= read -r benchmark; do
  [ -n "$benchmark" ] || continue
  echo "running $(basename "$benchmark") ..." >&2
  if ! "$benchmark" >"$output" 2>"$log"; then
    status=1
    if ! grep -q '^KELVO_BENCH' "$output"; then
      echo "$(basename "$benchmark") failed:" >&2
      tail -n 20 "$log" >&2
    fi
  fi
  grep '^KELVO_BENCH' "$output" >> "$rows" || true
done < "$build/bench/benchmarks.txt"

echo
awk -F '\t' '
  BEGIN { header[1] = "figure"; header[2] = "ours"; header[3] = "reference";
          header[4] = "ratio"; header[5] = "target" }
  { for (i = 2; i <= 6; i++) { cell[NR, i - 1] = $i; if (length($i) > width[i - 1]) width[i - 1] = length($i) }
    met[NR] = $7 }
  END {
    for (i = 1; i <= 5; i++) if (length(header[i]) > width[i]) width[i] = length(header[i])
    line = ""
    for (i = 1; i <= 5; i++) line = line sprintf("%-" width[i] "s  ", header[i])
    print line
    for (r = 1; r <= NR; r++) {
      line = ""
      for (i = 1; i <= 5; i++) line = line sprintf("%-" width[i] "s  ", cell[r, i])
      print line (met[r] == "no" ? "MISSED" : "")
    }
  }' "$rows"

if grep -qP '\tno$' "$rows"; then status=1; fi
exit "$status"

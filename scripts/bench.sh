#!/usr/bin/env bash
# Builds the benchmarks (dev preset), runs every one and prints one table of their figures.
# Exits non-zero when a figure misses its target or a benchmark fails.
# Usage: scripts/bench.sh [build folder]   (default: build/dev)
# A build folder configured before keeps its cache (its hub URL and port among it). The desktop
# benchmarks (start-up, memory, bridge round trip) start Xvfb, openbox and a session bus of their
# own and use the dev hub's port of that build folder; KELVO_BENCH_RUNS sets the number of starts.
# Each figure is a median over alternated runs, with its range and number of samples; every
# benchmark's full log (each start's timings and memory) stays in <build folder>/bench/logs/.
# The last column says for each figure whether its target is met; "info" rows have no target.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}

cmake --preset dev -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target kelvo_benchmarks

rows=$(mktemp)
output=$(mktemp)
trap 'rm -f "$rows" "$output"' EXIT
logs="$build/bench/logs"
mkdir -p "$logs"
status=0
while IFS= read -r benchmark; do
  [ -n "$benchmark" ] || continue
  log="$logs/$(basename "$benchmark").log"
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
          header[4] = "comparison"; header[5] = "target"; header[6] = "result" }
  { for (i = 2; i <= 6; i++) cell[NR, i - 1] = $i
    cell[NR, 6] = ($7 == "no" ? "MISSED" : ($7 == "yes" ? "met" : "info"))
    if ($7 == "no") missed++; else if ($7 == "yes") met++
    for (i = 1; i <= 6; i++) if (length(cell[NR, i]) > width[i]) width[i] = length(cell[NR, i]) }
  END {
    for (i = 1; i <= 6; i++) if (length(header[i]) > width[i]) width[i] = length(header[i])
    for (r = 0; r <= NR; r++) {
      line = ""
      for (i = 1; i <= 6; i++) line = line sprintf("%-" width[i] "s  ", r == 0 ? header[i] : cell[r, i])
      sub(/ +$/, "", line)
      print line
    }
    printf "\ntargets: %d met, %d missed\n", met, missed
  }' "$rows"
echo "full logs: $logs"

if grep -qP '\tno$' "$rows"; then status=1; fi
exit "$status"

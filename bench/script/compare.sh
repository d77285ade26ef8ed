#!/bin/sh
# Runs every program of pas/ in the script engine and its twin in lua/ with Lua 5.4, checks
# that both computed the same result and prints the time ratio (engine / Lua) per program,
# then the compile time of the 2,000-line script.
# usage: bench/script/compare.sh [build folder, default build]   (configured with -DKIV_BENCH=ON)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
bench="$build/bench/script/kiv_bench_script"
lua=${LUA:-lua5.4}
[ -x "$bench" ] || { echo "missing $bench (configure with -DKIV_BENCH=ON and build kiv_bench_script)" >&2; exit 1; }
command -v "$lua" >/dev/null || { echo "missing $lua (apt-get install lua5.4)" >&2; exit 1; }

csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
# several short repetitions; the fastest one is the least disturbed by other load
"$bench" --benchmark_format=csv --benchmark_min_time=0.2 --benchmark_repetitions=10 2>/dev/null >"$csv"

# name,iterations,real_time,cpu_time,time_unit,...,Ergebnis,... -> fastest cpu_seconds, result
engine_row() {
  awk -F, -v want="\"Programm/$1\"" '
    NR == 1 { for (i = 1; i <= NF; i++) if ($i == "\"Ergebnis\"" || $i == "Ergebnis") col = i; next }
    $1 == want {
      f = ($5 == "\"ms\"" || $5 == "ms") ? 1e-3 : ($5 == "\"us\"" || $5 == "us") ? 1e-6 : ($5 == "\"ns\"" || $5 == "ns") ? 1e-9 : 1
      t = $4 * f
      if (best == "" || t < best) best = t
      result = $col
    }
    END { printf "%.9f %.0f\n", best, result }' "$csv"
}

status=0
printf '%-16s %12s %12s %8s\n' program engine_ms lua_ms ratio
for pas in "$here"/pas/*.pas; do
  name=$(basename "$pas" .pas)
  set -- $(engine_row "$name")
  e_time=$1 e_result=$2
  set -- $("$lua" "$here/lua/run.lua" "$here/lua/$name.lua" 2)
  l_time=$2 l_result=$3
  if [ "$e_result" != "$l_result" ]; then
    echo "$name: results differ (engine $e_result, Lua $l_result)" >&2
    status=1
  fi
  awk -v n="$name" -v e="$e_time" -v l="$l_time" 'BEGIN { printf "%-16s %12.2f %12.2f %7.2fx\n", n, e * 1000, l * 1000, e / l }'
done
awk -F, '$1 == "\"Kompilieren/2000_Zeilen\"" { if (best == "" || $4 < best) { best = $4; unit = $5 } }
  END { printf "compile 2000 lines: %.2f %s (fastest of the repetitions)\n", best, unit }' "$csv" | tr -d '"'
exit $status

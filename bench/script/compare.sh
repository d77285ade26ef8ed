#!/bin/sh
# Runs every program of pas/ in the script engine and its twin in lua/ with Lua 5.4, checks
# that both computed the same result and prints the time ratio (engine / Lua) per program,
# then the compile time of the 2,000-line script. Engine and Lua take turns over several
# rounds and the fastest time of each counts, so load from other processes on the machine
# disturbs the ratio as little as possible.
# usage: [CPU=n] bench/script/compare.sh [build folder, default build] [rounds, default 3]
#        (the build folder configured with -DKIV_BENCH=ON and kiv_bench_script built)
# With CPU set, both run on that processor only (taskset), so a busy or slow processor of a
# shared machine cannot favour one side.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
rounds=${2:-3}
bench="$build/bench/script/kiv_bench_script"
lua=${LUA:-lua5.4}
[ -x "$bench" ] || { echo "missing $bench (configure with -DKIV_BENCH=ON and build kiv_bench_script)" >&2; exit 1; }
command -v "$lua" >/dev/null || { echo "missing $lua (apt-get install lua5.4)" >&2; exit 1; }

pin=
if [ -n "${CPU:-}" ]; then
  command -v taskset >/dev/null || { echo "missing taskset (apt-get install util-linux)" >&2; exit 1; }
  pin="taskset -c $CPU"
fi

csv=$(mktemp)
trap 'rm -f "$csv"' EXIT

# fastest CPU seconds and the result of one benchmark over a few short repetitions
engine_run() {
  $pin "$bench" --benchmark_filter="^$1\$" --benchmark_format=csv --benchmark_min_time=0.1 \
    --benchmark_repetitions=5 2>/dev/null >"$csv"
  awk -F, -v want="\"$1\"" '
    NR == 1 { for (i = 1; i <= NF; i++) if ($i == "\"Ergebnis\"" || $i == "Ergebnis") col = i; next }
    $1 == want {
      f = ($5 == "\"ms\"" || $5 == "ms") ? 1e-3 : ($5 == "\"us\"" || $5 == "us") ? 1e-6 : ($5 == "\"ns\"" || $5 == "ns") ? 1e-9 : 1
      t = $4 * f
      if (best == "" || t < best) best = t
      result = col ? $col : 0
    }
    END { printf "%.9f %.0f\n", best, result }' "$csv"
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

status=0
printf '%-16s %12s %12s %8s\n' program engine_ms lua_ms ratio
for pas in "$here"/pas/*.pas; do
  name=$(basename "$pas" .pas)
  e_best= l_best= e_result= l_result=
  i=0
  while [ $i -lt "$rounds" ]; do
    set -- $(engine_run "Programm/$name")
    e_best=$(min "$e_best" "$1") e_result=$2
    set -- $($pin "$lua" "$here/lua/run.lua" "$here/lua/$name.lua" 1)
    l_best=$(min "$l_best" "$2") l_result=$3
    i=$((i + 1))
  done
  if [ "$e_result" != "$l_result" ]; then
    echo "$name: results differ (engine $e_result, Lua $l_result)" >&2
    status=1
  fi
  awk -v n="$name" -v e="$e_best" -v l="$l_best" 'BEGIN { printf "%-16s %12.2f %12.2f %7.2fx\n", n, e * 1000, l * 1000, e / l }'
done
set -- $(engine_run "Kompilieren/2000_Zeilen")
awk -v t="$1" 'BEGIN { printf "compile of a 2,000-line script: %.2f ms\n", t * 1000 }'
exit $status

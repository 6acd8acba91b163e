#!/bin/sh
# Instructions per quartic of each pass of the baseline and neon tiles on
# aarch64, counted on the emitted code: run_path.cpp cross-built with the
# solver's own flags (those of CMake's Release build: GCC -O3 for
# armv8-a, the fast path's floating-point rules) plus -g, run once per path
# under qemu-aarch64 with every executed block logged, and the log counted
# by count.py (see there for how). tools/instruction_counts/run.sh [N]
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/build/instruction_counts"
mkdir -p "$out"
n=${1:-16384}
aarch64-linux-gnu-g++ -O3 -DNDEBUG -std=c++17 -fPIC -fopenmp -ffp-contract=off -fno-fast-math \
    -fno-reciprocal-math -fno-math-errno -fno-trapping-math -DTARVEX_FP_CONTRACT_OFF -g \
    -I"$root" -no-pie "$here/run_path.cpp" "$root/solver/simd_path.cpp" \
    "$root/solver/overflow_fallback.cpp" -o "$out/run_path"
for path in baseline neon; do
    counts=$(qemu-aarch64 -L /usr/aarch64-linux-gnu -d in_asm,exec,nochain -D "$out/$path.trace" \
        "$out/run_path" "$path" "$n")
    set -- $counts
    python3 "$here/count.py" "$out/run_path" "$out/$path.trace" "$path" "$4" "$6"
    rm -f "$out/$path.trace"
done

#!/bin/sh
# Builds bench.cc three ways and prints single-thread ns/element for each.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build/math_accuracy/bench"
mkdir -p "$out"
flags="-std=c++17 -O3 -fno-math-errno -fno-trapping-math -ffp-contract=off -DTARVEX_FP_CONTRACT_OFF -I$root/solver"
src="$root/tools/math_accuracy/bench.cc"
g++ $flags -march=x86-64-v4 -fno-tree-vectorize -fno-tree-slp-vectorize "$src" -o "$out/scalar"
g++ $flags -march=x86-64-v3 "$src" -o "$out/avx2"
g++ $flags -march=x86-64-v4 "$src" -o "$out/avx512"
"$out/scalar" scalar
"$out/avx2" AVX2
"$out/avx512" AVX-512

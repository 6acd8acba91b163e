#!/bin/sh
# Builds and runs the exhaustive comparison of the AVX-512 kernels with the
# portable ones: tools/kernel_equivalence/run.sh [kernel ...]
# Prints, per kernel, how many of the 2^32 float inputs give different bits.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/build/kernel_equivalence"
mkdir -p "$out"
${CXX:-g++} -std=c++17 -O3 -march=x86-64-v4 -mprefer-vector-width=512 -fopenmp \
    -ffp-contract=off -DTARVEX_FP_CONTRACT_OFF -fno-math-errno -fno-trapping-math \
    -I"$root" "$here/check_kernel_equivalence.cpp" -o "$out/check_kernel_equivalence"
exec "$out/check_kernel_equivalence" "$@"

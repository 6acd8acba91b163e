#!/bin/sh
# Builds and runs the exhaustive comparison of the vectorised kernels with
# the portable ones: tools/kernel_equivalence/run.sh [--aarch64] [kernel ...]
# The one source is built for x86-64-v4 (the AVX-512 kernels) and for
# x86-64-v3 (the AVX2 kernels, named avx2_*); each build checks only on a
# CPU that runs it. With --aarch64 it is instead cross-built with Debian's
# g++-aarch64-linux-gnu for AArch64 (the NEON kernels, named neon_*) and run
# under qemu-aarch64, on this machine's cores (about three hours for every
# float on two cores; --every 128 takes a minute or two). Prints, per
# kernel, how many of the 2^32 float inputs give different bits; exits
# non-zero if any check fails.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/build/kernel_equivalence"
mkdir -p "$out"
flags="-std=c++17 -O3 -fopenmp -ffp-contract=off -DTARVEX_FP_CONTRACT_OFF -fno-math-errno
    -fno-trapping-math -I$root"
if [ "${1:-}" = "--aarch64" ]; then
    shift
    ${CXX_AARCH64:-aarch64-linux-gnu-g++} $flags \
        "$here/check_kernel_equivalence.cpp" -o "$out/check_kernel_equivalence_neon"
    exec qemu-aarch64 -L /usr/aarch64-linux-gnu "$out/check_kernel_equivalence_neon" "$@"
fi
${CXX:-g++} $flags -march=x86-64-v4 -mprefer-vector-width=512 \
    "$here/check_kernel_equivalence.cpp" -o "$out/check_kernel_equivalence"
${CXX:-g++} $flags -march=x86-64-v3 \
    "$here/check_kernel_equivalence.cpp" -o "$out/check_kernel_equivalence_avx2"
status=0
"$out/check_kernel_equivalence" "$@" || status=1
"$out/check_kernel_equivalence_avx2" "$@" || status=1
exit $status

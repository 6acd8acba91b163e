#!/usr/bin/env bash
# Builds the solver's libFuzzer target with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it for SECONDS (default 60).
# Usage: fuzz/run.sh [SECONDS] [extra libFuzzer flags...]
# Needs Debian's clang, libclang-rt-14-dev (libFuzzer) and libomp-14-dev, and
# CMake. CMake builds the target from the same libraries and floating-point
# rules as the extension, so the fuzzed code is the code that ships.
# Crashing inputs are written to build/fuzz/; the corpus stays in
# build/fuzz/corpus, so later runs go on from where earlier ones stopped.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
out=build/fuzz
mkdir -p "$out/corpus"

command -v cmake > /dev/null || python -m pip install -q cmake
cmake -S . -B "$out/cmake" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DTARVEX_PYTHON=OFF -DTARVEX_FUZZER=ON > "$out/configure.log"
cmake --build "$out/cmake" --target solver_fuzzer -j 2

# Batches of up to 4096 quartics, so the thread partition is exercised too.
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  "$out/cmake/solver_fuzzer" "$out/corpus" \
  -dict=fuzz/floats.dict -max_len=65536 -max_total_time="$seconds" \
  -artifact_prefix="$out/" -print_final_stats=1 "$@"

#!/usr/bin/env bash
# Builds the solver's libFuzzer target with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it for SECONDS (default 60).
# Usage: fuzz/run.sh [SECONDS] [extra libFuzzer flags...]
# Needs Debian's clang, libclang-rt-14-dev (libFuzzer) and libomp-14-dev.
# Crashing inputs are written to build/fuzz/; the corpus stays in
# build/fuzz/corpus, so later runs go on from where earlier ones stopped.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
out=build/fuzz
mkdir -p "$out/corpus"

# Same floating-point rules as the extension: no contraction, no fast math.
clang++ -std=c++17 -O2 -g -I. \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer \
  -ffp-contract=off -fno-fast-math -fno-reciprocal-math \
  -fopenmp \
  fuzz/solver_fuzzer.cpp solver/*.cpp \
  -o "$out/solver_fuzzer"

# Batches of up to 4096 quartics, so the thread partition is exercised too.
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  "$out/solver_fuzzer" "$out/corpus" \
  -dict=fuzz/floats.dict -max_len=65536 -max_total_time="$seconds" \
  -artifact_prefix="$out/" -print_final_stats=1 "$@"

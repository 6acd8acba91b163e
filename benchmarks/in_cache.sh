#!/usr/bin/env bash
# Builds benchmarks/in_cache.cpp, argmin_in_cache.cpp and bounded_in_cache.cpp with CMake
# (option TARVEX_BENCHMARKS), from the same libraries and floating-point rules
# as the module, and runs them, or only those named:
#   bash benchmarks/in_cache.sh [in_cache] [argmin_in_cache] [bounded_in_cache]
# Fails if the paths of argmin_in_cache, or of bounded_in_cache, give
# different results. CI runs it, so
# that the programs and this way of building them keep working.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/benchmarks
mkdir -p "$out"
run_logged() {  # log file, command...
  local log="$1"
  shift
  "$@" > "$log" 2>&1 || { cat "$log" >&2; exit 1; }
}
run_logged "$out/configure.log" \
  cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DTARVEX_PYTHON=OFF -DTARVEX_BENCHMARKS=ON
programs=("$@")
((${#programs[@]})) || programs=(in_cache argmin_in_cache bounded_in_cache)
run_logged "$out/build.log" cmake --build "$out" -j "$(nproc)" --target "${programs[@]}"

for program in "${programs[@]}"; do
  echo "== benchmarks/$program.cpp"
  "$out/$program" | tee "$out/$program.txt"
done
for program in argmin_in_cache bounded_in_cache; do
  [[ " ${programs[*]} " == *" $program "* ]] || continue
  hashes=$(sed -n 's/.*, results \([0-9a-f]*\)$/\1/p' "$out/$program.txt" | sort -u)
  if [[ $(wc -l <<< "$hashes") != 1 || -z "$hashes" ]]; then
    echo "$program: the paths gave different results" >&2
    exit 1
  fi
done

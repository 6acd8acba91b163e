#!/usr/bin/env bash
# The solver gives the same bits on every instruction-set path of this
# machine and on 64-bit ARM. Builds tools/bit_hashes natively and, cross-
# compiled with Debian's g++-aarch64-linux-gnu, for aarch64 (NEON, and an SVE
# build), runs it on every path here and, under qemu-user, on every path of
# ARM CPUs with and without SVE, and fails unless every run prints
# tools/bit_hashes/expected.txt.
# A change of any output bit shows as a difference from that file.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-aarch64-linux-gnu qemu-user)
command -v cmake > /dev/null || packages+=(cmake)
if ! dpkg -s "${packages[@]}" > /dev/null 2>&1; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}"
fi

out=build/bit_hashes
expected=tools/bit_hashes/expected.txt
mkdir -p "$out"
status=0

build() {  # build directory, extra CMake arguments...
  local dir="$out/$1"
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTARVEX_PYTHON=OFF -DTARVEX_HASH_CHECK=ON \
    "$@" > "$dir.configure.log"
  # Every library, not only the solver the program links, so that the
  # reference and the self-test are known to compile for the target too.
  cmake --build "$dir" -j "$(nproc)" > "$dir.build.log"
}

check() {  # label, command...
  local label="$1"
  shift
  if "$@" > "$out/$label.txt" && diff -u "$expected" "$out/$label.txt"; then
    echo "same bits: $label ($(tail -n 1 "$out/$label.txt"))"
  else
    echo "DIFFERENT BITS: $label" >&2
    status=1
  fi
}

build native
for path in $("$out/native/bit_hashes" --paths); do
  check "$(uname -m)-$path" "$out/native/bit_hashes" "$path"
done

# clang builds the fuzzer, from the same list of targets spelled as features.
if command -v clang++ > /dev/null; then
  build clang -DCMAKE_CXX_COMPILER=clang++
  for path in $("$out/clang/bit_hashes" --paths); do
    check "$(uname -m)-clang-$path" "$out/clang/bit_hashes" "$path"
  done
fi

toolchain=-DCMAKE_TOOLCHAIN_FILE=tools/bit_hashes/aarch64-linux-gnu.cmake
qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
# Every path of the plain ARMv8 build: the portable tile as the compiler
# vectorises it and the hand-written NEON tile. (A newer CPU model runs the
# very same instructions, so one model is enough.)
build aarch64 "$toolchain"
for path in $("${qemu[@]}" -cpu cortex-a57 "$out/aarch64/bit_hashes" --paths); do
  check "aarch64-cortex-a57-$path" "${qemu[@]}" -cpu cortex-a57 "$out/aarch64/bit_hashes" "$path"
done
# Vectorised for SVE, whose code does not know its vector length: the portable
# tile at 128, 512 (qemu's default) and 2048 bits. The NEON tile's own code
# has a fixed width; only its rare portable tiles are SVE code, so it runs at
# one length.
build aarch64-sve "$toolchain" -DCMAKE_CXX_FLAGS=-march=armv8.2-a+sve
for bytes in 16 64 256; do
  cpu="max,sve-default-vector-length=$bytes"
  check "aarch64-sve-$((bytes * 8))-baseline" "${qemu[@]}" -cpu "$cpu" "$out/aarch64-sve/bit_hashes" baseline
done
check "aarch64-sve-512-neon" "${qemu[@]}" -cpu max,sve-default-vector-length=64 "$out/aarch64-sve/bit_hashes" neon
exit "$status"

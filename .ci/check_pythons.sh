#!/usr/bin/env bash
# Build and test Tarvex on the oldest and the newest CPython under the pyenv
# root that pyproject.toml accepts, each with the oldest NumPy it accepts that
# has a wheel for that Python, and check that the solver's output bits equal
# those of the interpreter running this script (which must have Tarvex
# installed, as after `pip install .`).
set -euo pipefail
cd "$(dirname "$0")/.."

oldest_minor=$(sed -n 's/^requires-python = ">=3\.\([0-9]*\)"$/\1/p' pyproject.toml)
[[ -n "$oldest_minor" ]] || { echo "requires-python not understood" >&2; exit 1; }

# Plain CPython releases only (pyenv also names PyPy, free-threaded and dev builds).
pythons=()
for dir in "${PYENV_ROOT:-$HOME/.pyenv}"/versions/*; do
  version=$(basename "$dir")
  if [[ "$version" =~ ^3\.([0-9]+)\.[0-9]+$ ]] && ((BASH_REMATCH[1] >= oldest_minor)) && [[ -x "$dir/bin/python3" ]]; then
    pythons+=("$version")
  fi
done
((${#pythons[@]})) || { echo "no CPython 3.$oldest_minor or newer under the pyenv root" >&2; exit 1; }
mapfile -t pythons < <(printf '%s\n' "${pythons[@]}" | sort -V)
selected=("${pythons[0]}")
[[ "${pythons[-1]}" != "${pythons[0]}" ]] && selected+=("${pythons[-1]}")

mapfile -t build_requires < <(sed -n 's/^requires = \[\(.*\)\]$/\1/p' pyproject.toml | tr -d '" ' | tr ',' '\n')
((${#build_requires[@]})) || { echo "build-system requires not understood" >&2; exit 1; }

mkdir -p build/pythons
python .ci/output_hash.py > build/pythons/hashes-main.txt

for version in "${selected[@]}"; do
  start=$SECONDS
  venv=build/pythons/$version
  [[ -x "$venv/bin/python" ]] || "${PYENV_ROOT:-$HOME/.pyenv}/versions/$version/bin/python3" -m venv "$venv"
  numpy=$("$venv/bin/python" .ci/oldest_numpy.py)
  echo "=== Python $version with NumPy $numpy"
  # The build requirements, with CMake and Ninja from PyPI, in the environment
  # itself rather than an isolated one, so that nothing outside it (such as a
  # pyenv shim) is picked up and the build tree is reused between runs.
  "$venv/bin/python" -m pip install -q "${build_requires[@]}" cmake ninja
  PATH="$venv/bin:$PATH" "$venv/bin/python" -m pip install -q --no-build-isolation ".[test]" "numpy==$numpy"
  # The tests that hold thousands of results against the 400-bit reference are
  # left out: their time goes to mpmath, and the output bits, compared below,
  # show that this interpreter gives the very results they check.
  "$venv/bin/python" -m pytest -q -m "not reference"
  "$venv/bin/python" .ci/output_hash.py > "build/pythons/hashes-$version.txt"
  if ! diff -u build/pythons/hashes-main.txt "build/pythons/hashes-$version.txt"; then
    echo "Python $version with NumPy $numpy gives other output bits" >&2
    exit 1
  fi
  echo "=== Python $version with NumPy $numpy: tests passed, same output bits ($((SECONDS - start)) s)"
done

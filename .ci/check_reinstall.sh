#!/usr/bin/env bash
# A second `pip install .` after no C++ change compiles and links nothing:
# the build tree under build/ is reused across pip's isolated builds (see
# tools/build_backend/tarvex_build_backend.py). Run after a first install, as
# .ci/run does; fails, naming them, if any object, library or module was made
# again.
set -euo pipefail
cd "$(dirname "$0")/.."

compgen -G "build/*/CMakeCache.txt" > /dev/null || { echo "no build tree: run pip install . first" >&2; exit 1; }
marker=$(mktemp)
trap 'rm -f "$marker"' EXIT
start=$SECONDS
python -m pip install -q .
remade=$(find build -newer "$marker" \( -name '*.o' -o -name '*.a' -o -name '*.so' \) | sort)
if [[ -n "$remade" ]]; then
  echo "a second install after no change built these again:" >&2
  echo "$remade" >&2
  exit 1
fi
echo "second install: nothing compiled or linked again ($((SECONDS - start)) s)"

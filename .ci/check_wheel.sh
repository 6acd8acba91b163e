#!/usr/bin/env bash
# Build the wheel as a release would, install it into an empty virtual
# environment and exercise it there, away from the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python -m pip install -q build
python -m build --wheel --outdir "$work/dist" .
wheel=$(ls "$work"/dist/*.whl)
echo "built $(basename "$wheel")"

python -m venv "$work/venv"
"$work/venv/bin/python" -m pip install -q "$wheel"
(cd "$work" && "$work/venv/bin/python" "$repo/.ci/wheel_smoke.py")

#!/usr/bin/env bash
# Type checks against the installed module, as a user sees it after `pip install .`:
# the typed example under --strict, and the stub against the compiled module.
set -euo pipefail
cd "$(dirname "$0")/.."

python -m mypy --strict examples/typed_usage.py

python -m mypy.stubtest Tarvex

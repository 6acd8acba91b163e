#!/usr/bin/env bash
# Type checks against the installed module, as a user sees it after `pip install .`:
# the typed example under --strict, and the stub against the compiled module.
set -euo pipefail
cd "$(dirname "$0")/.."

python -m mypy --strict examples/typed_usage.py

allowlist=()
if ! python -c "import sys, Tarvex; sys.exit(not hasattr(Tarvex, 'dry_run'))"; then
  allowlist=(--allowlist .ci/stubtest-allowlist-pending.txt)
fi
python -m mypy.stubtest Tarvex "${allowlist[@]}"

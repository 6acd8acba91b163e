#!/usr/bin/env bash
# Lint and formatting: ruff for Python, clang-format for C++, at the versions
# that pyproject.toml's `lint` extra pins. Fails on any finding or unformatted
# file; `ruff format . && git ls-files '*.cpp' '*.h' '*.cc' '*.inc' | xargs
# clang-format -i` fixes the formatting.
set -euo pipefail
cd "$(dirname "$0")/.."

# The pins themselves, not the extra: installing the extra would build the project.
pins=$(python -c 'import pathlib, re; print(" ".join(re.findall(r"\"((?:ruff|clang-format)==[^\"]+)\"", pathlib.Path("pyproject.toml").read_text())))')
python -m pip install -q $pins
ruff check .
ruff format --check .
git ls-files '*.cpp' '*.h' '*.cc' '*.inc' | xargs clang-format --dry-run --Werror
echo "ruff and clang-format: clean"

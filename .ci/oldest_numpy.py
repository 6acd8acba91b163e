"""Print the oldest NumPy release that pyproject.toml accepts and that has a wheel
for the interpreter running this script (python .ci/oldest_numpy.py)."""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

PYPROJECT = Path(__file__).resolve().parents[1] / "pyproject.toml"


def version_key(version):
    return tuple(int(part) for part in version.split("."))


def main():
    declared = re.search(r'"numpy>=([0-9.]+)"', PYPROJECT.read_text()).group(1)
    # Asked for a release that does not exist, pip lists every release it could
    # install here, wheels only: the list pip itself would choose from.
    with tempfile.TemporaryDirectory() as scratch:
        answer = subprocess.run(
            [
                sys.executable,
                "-m",
                "pip",
                "download",
                "--no-deps",
                "--only-binary=:all:",
                "--dest",
                scratch,
                "numpy==0",
            ],
            capture_output=True,
            text=True,
        )
    listed = re.search(r"\(from versions: ([^)]*)\)", answer.stderr)
    if listed is None:
        sys.exit(f"pip listed no NumPy releases:\n{answer.stderr}")
    releases = [v for v in listed.group(1).split(", ") if re.fullmatch(r"\d+(\.\d+)*", v)]
    accepted = sorted((v for v in releases if version_key(v) >= version_key(declared)), key=version_key)
    if not accepted:
        sys.exit(f"no NumPy release >= {declared} has a wheel for Python {sys.version.split()[0]}")
    print(accepted[0])


if __name__ == "__main__":
    main()

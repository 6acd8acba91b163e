"""Run inside a fresh virtual environment that holds only the wheel and its
dependencies, from a folder outside the repository."""

import importlib.util
from importlib.metadata import distribution, version
from pathlib import Path

import numpy as np

import Tarvex

assert Tarvex.__version__ == version("Tarvex"), Tarvex.__version__
assert "Pybind11 Tarvex plugin" in Tarvex.__doc__, Tarvex.__doc__
assert Tarvex.QuarticMinimum.__doc__.startswith("QuarticMinimum(arg0: numpy.ndarray[float32], ")
assert "calculates the corresponding minimums" in Tarvex.QuarticMinimum.__doc__
assert Tarvex.dry_run.__doc__.startswith("dry_run(arg0: int) -> None\n")

here = Path(Tarvex.__file__).parent
for stub in ("Tarvex.pyi", "Tarvex-stubs/__init__.pyi"):
    assert (here / stub).is_file(), f"{stub} missing from the wheel"
# The MIT licence that the metadata declares travels with the wheel.
metadata = distribution("Tarvex")
assert metadata.metadata["License-Expression"] == "MIT", metadata.metadata["License-Expression"]
assert any(f.name == "LICENSE" for f in metadata.files), "LICENSE missing from the wheel"
assert importlib.util.find_spec("_tarvex_testing") is None, "the test suite's module is in the wheel"

# Two local minima (the lower one at 3), one real critical point, a zero
# leading coefficient, and the GPU flag's path.
a, b, c, d = (np.array(v, dtype=np.float32) for v in ([1, 1, 0], [-4, 0, 1], [-1, 0, 1], [6, 1, 1]))
for use_gpu in (False, True):
    x = Tarvex.QuarticMinimum(a, b, c, d, np.zeros(3, np.float32), use_gpu)
    assert x.dtype == np.float32 and x.shape == (3,), (x.dtype, x.shape)
    assert abs(x[0] - 3) < 1e-4 and abs(x[1] + 0.62996) < 1e-4 and np.isnan(x[2]), x

# The repaired wheel brings its own OpenMP runtime; the system's must not be
# the one in use.
gomp = {line.split()[-1] for line in Path("/proc/self/maps").read_text().splitlines() if "libgomp" in line}
assert len(gomp) == 1 and Path(next(iter(gomp))).parent.name.lower() == "tarvex.libs", gomp

print("wheel smoke test passed:", Tarvex.__file__)

"""benchmarks/accuracy.py: its high-precision reference finds the true global
minimum, and the script runs end to end, so that the published accuracy
table can always be regenerated."""

import importlib.util
import json
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

mpmath = pytest.importorskip("mpmath")

ROOT = Path(__file__).resolve().parents[1]
SCRIPT = ROOT / "benchmarks" / "accuracy.py"


@pytest.fixture(scope="module")
def accuracy():
    # The script lives outside any package, so it is loaded from its file.
    found = importlib.util.spec_from_file_location("accuracy_script", SCRIPT)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


# (a, b, c, d), the global minimum, the local maximum between two minima (None
# for one minimum). Values from mpmath.findroot on f' or from exact algebra.
KNOWN = [
    pytest.param(
        (1, 0, -2, 0.5),
        "-1.057453770738377899257807030354",
        "0.127050844182526206064888939921536235453",
        id="two minima",
    ),
    pytest.param((1, 0, 0, 1), "-0.629960524947436582383605303639", None, id="one real root"),
    pytest.param((3, -12, 18, -12), "1", None, id="triple root of f', 3(x-1)^4"),
    pytest.param((1, 0, -6, 8), "-2", None, id="double root of f' at 1"),
    pytest.param((1, 2, 0, 0), "-1.5", None, id="double root of f' at 0"),
    pytest.param((1, 0, 0, 0), "0", None, id="x^4"),
    pytest.param((1, 0, 3, 0), "0", None, id="minimum exactly at 0"),
    pytest.param((1, -1, -1, 0), "1.175390529679106085811027209328", "0", id="f' = x(4x^2 - 3x - 2)"),
    # The float32 coefficients, not the decimal ones: 2e-4 and 5e-7 are not binary floats.
    pytest.param(
        (1, 0, -2e-4, 5e-7),
        "-0.010574537592592170992882722399",
        "0.00127050847223780956561777968676",
        id="small minimum, float32 coefficients",
    ),
]


@pytest.mark.parametrize("coefficients, where, boundary", KNOWN)
def test_reference_finds_the_global_minimum(accuracy, coefficients, where, boundary):
    found = accuracy.reference_minimum(*np.float32(coefficients))
    with mpmath.workdps(50):
        assert abs(found["x"] - mpmath.mpf(where)) <= mpmath.mpf("1e-29") * max(1, abs(mpmath.mpf(where)))
        if boundary is None:
            assert found["boundary"] is None
        else:
            assert abs(found["boundary"] - mpmath.mpf(boundary)) <= mpmath.mpf("1e-29")
    assert not found["tie"]


@pytest.mark.parametrize(
    "coefficients",
    [(1, 0, -2, 0), (2, 0, -18, 0), (1, 4, 4, 0)],
    ids=["x^4-2x^2", "2x^4-18x^2", "x^2(x+2)^2"],
)
def test_reference_calls_equal_minima_a_tie(accuracy, coefficients):
    found = accuracy.reference_minimum(*np.float32(coefficients))
    assert found["tie"]


def test_reference_rejects_a_quartic_without_a_global_minimum(accuracy):
    with pytest.raises(ValueError):
        accuracy.reference_minimum(np.float32(-1), 0, 2, 0.5)


@pytest.mark.parametrize("solver", ["numpy_roots", "float64_closed_form"])
def test_float64_solvers_find_the_reference_minimum(accuracy, solver):
    # Not the triple root: there any float64 method keeps only a third of its digits.
    rows = np.float32(
        [c for c, *_ in (p.values for p in KNOWN) if c != (3, -12, 18, -12)] + [(2, -3, -5, 7)]
    ).T.copy()
    found = getattr(accuracy, solver)(*rows)
    for x, coefficients in zip(found, rows.T):
        want = accuracy.reference_minimum(*coefficients)["x"]
        assert abs(x - float(want)) <= 1e-9 * max(1.0, abs(float(want)))


@pytest.mark.slow
def test_quick_run_writes_table_json_and_readme_block(tmp_path):
    readme = tmp_path / "README.md"
    readme.write_text("before\n<!-- accuracy:begin -->\nold table\n<!-- accuracy:end -->\nafter\n")
    table_path, json_path = tmp_path / "table.md", tmp_path / "accuracy.json"
    subprocess.run(
        [
            sys.executable,
            str(SCRIPT),
            "--quick",
            "--seed",
            "3",
            "--markdown",
            str(table_path),
            "--json",
            str(json_path),
            "--readme",
            str(readme),
        ],
        check=True,
        cwd=ROOT,
        capture_output=True,
        text=True,
        timeout=600,
    )
    table = table_path.read_text().strip()
    block = readme.read_text()
    assert block.startswith(
        "before\n<!-- accuracy:begin -->\n`python benchmarks/accuracy.py --quick --seed 3"
    )
    assert block.endswith(table + "\n<!-- accuracy:end -->\nafter\n")
    assert "old table" not in block

    rows = json.loads(json_path.read_text())["rows"]
    by_solver = {}
    for row in rows:
        by_solver.setdefault(row["solver"], {})[row["class"]] = row
    assert {"Tarvex.QuarticMinimum", "numpy.roots", "NumPy float64 closed form"} <= set(by_solver)
    for solver in ("numpy.roots", "NumPy float64 closed form"):
        for name, row in by_solver[solver].items():
            assert row["nan"] == 0, (solver, name)
            if not name.startswith(
                "fourth powers"
            ):  # a cluster of three roots costs float64 a third of its digits
                assert row["rel_error"]["median"] < 1e-12, (solver, name)
    # Integer coefficients are Tarvex's home ground: five decimal places.
    integers = by_solver["Tarvex.QuarticMinimum"]["integers −100..100"]
    assert integers["nan"] == 0
    assert integers["abs_error"]["median"] < 1e-4

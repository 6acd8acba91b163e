"""The README's examples still give the output they show, and its claims still hold."""

import doctest
import re
from pathlib import Path

import numpy as np
import pytest

from support import F32, assert_same_bits, f32, random_batch, solve, solve_rows

README = Path(__file__).resolve().parents[1] / "README.md"
SESSIONS = re.findall(r"^```pycon\n(.*?)^```$", README.read_text(), flags=re.S | re.M)


def test_readme_sessions_give_the_shown_output(capsys):
    assert SESSIONS, "no ```pycon block found in the README"
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    for number, text in enumerate(SESSIONS):
        runner.run(parser.get_doctest(text, {}, f"README session {number}", str(README), 0))
    report = capsys.readouterr().out
    assert runner.failures == 0, report


# The Accuracy section's example of float32 cancellation.
MIXED_SCALES = (0.00040358692, 1.0789678, 1091.2853, -4.3946266)

# What the README's list of things to know says a quartic gives:
# (a, b, c, d), the answer as the README prints it, the exact global minimum it
# quotes (None where it quotes none), and the sign of f'' at the answer
# (+1 a minimum, -1 a maximum).
CLAIMS = [
    pytest.param((1, 0, -2, 0), "0.999995", "1", +1, id="x^4-2x^2: float32 tie goes to the larger x"),
    pytest.param((1, 0, -3, 0), "-1.224745", None, +1, id="x^4-3x^2: rounding picks the smaller x"),
    pytest.param((1, 0, -18, 0), "-3.0000002", None, +1, id="x^4-18x^2: rounding picks the smaller x"),
    pytest.param((1, 0, -2, 0.5), "-1.05745", "-1.057454", +1, id="five decimal places"),
    pytest.param((1, 0, -0.0002, 0.0000005), "-0.009487", "-0.0105745", +1, id="small minimum, 10 % off"),
    pytest.param((-1, 0, 2, 0.5), "-0.93040", None, -1, id="negative leading coefficient: a local maximum"),
    pytest.param(MIXED_SCALES, "-0.05865", "0.0020135", +1, id="cancellation in R with a large b/a"),
    pytest.param((1, 0, -6e13, -4e19), "5636847", "5636847", +1, id="only Q³ overflows: solved in double"),
    pytest.param((1e37, -4e37, 0, 0), "3", "3", +1, id="f(h) and f(l) overflow: solved in double"),
]


def _half_unit_in_last_place(shown):
    return 0.5 * 10.0 ** -len(shown.partition(".")[2])


def _global_minimum(a, b, c, d):
    """In float64, of the float32 coefficients: the critical point with the lowest f."""
    a, b, c, d = (float(v) for v in np.float32([a, b, c, d]))
    roots = np.roots([4 * a, 3 * b, 2 * c, d])
    real = roots[np.abs(roots.imag) < 1e-9].real
    return real[np.argmin((((a * real + b) * real + c) * real + d) * real)]


@pytest.mark.parametrize("coefficients, shown, exact, curvature", CLAIMS)
def test_readme_claims_give_the_numbers_shown(coefficients, shown, exact, curvature):
    x = float(solve_rows([coefficients])[0])
    assert x == pytest.approx(float(shown), abs=_half_unit_in_last_place(shown))
    a, b, c, _ = coefficients
    assert np.sign(12 * a * x * x + 6 * b * x + 2 * c) == curvature
    if exact is not None:
        assert abs(_global_minimum(*coefficients)) == pytest.approx(
            abs(float(exact)), abs=_half_unit_in_last_place(exact)
        )


def test_cancellation_example_lies_four_above_the_minimum():
    a, b, c, d = (float(v) for v in np.float32(MIXED_SCALES))
    f = lambda x: (((a * x + b) * x + c) * x + d) * x  # noqa: E731
    x = float(solve_rows([MIXED_SCALES])[0])
    assert f(x) - f(_global_minimum(*MIXED_SCALES)) == pytest.approx(4, abs=0.05)


def test_negative_leading_coefficient_has_the_local_minimum_the_readme_names():
    roots = np.sort(np.roots([-4, 0, 4, 0.5]).real)
    assert roots[1] == pytest.approx(-0.12705, abs=5e-6)
    assert -12 * roots[1] ** 2 + 4 > 0


@pytest.mark.parametrize("value", [np.nan, np.inf, -np.inf], ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize("position", range(5), ids=list("abcde"))
def test_only_a_b_c_d_turn_a_non_finite_coefficient_into_nan(position, value):
    def batch():
        return [f32([1, 1]), f32([0, -4]), f32([-2, -1]), f32([0.5, 6]), np.zeros(2, F32)]

    finite = solve(*batch())
    coefficients = batch()
    coefficients[position][0] = value
    x = solve(*coefficients)
    if position == 4:  # e is never read
        assert_same_bits(x, finite)
    else:
        assert np.isnan(x[0])
        assert_same_bits(x[1:], finite[1:])


def test_zero_leading_coefficient_gives_nan():
    assert np.isnan(solve_rows([(0, 1, 1, 1), (0, 0, 1, 0)])).all()


def test_dask_snippet_runs_as_written(tmp_path, monkeypatch):
    pytest.importorskip("zarr")
    da = pytest.importorskip("dask.array")
    snippet = re.search(
        r"^```python\n(import dask\.array as da\n.*?)^```$",
        README.read_text(),
        flags=re.DOTALL | re.MULTILINE,
    )
    assert snippet, "the Dask example is gone from the README"
    monkeypatch.chdir(tmp_path)
    columns = random_batch(1000, seed=5) + [np.zeros(1000, F32)]
    for name, column in zip("abcde", columns):
        da.from_array(column, chunks=300).to_zarr("coefficients.zarr", component=name)
    exec(compile(snippet.group(1), "README Dask example", "exec"), {})  # noqa: S102
    assert_same_bits(da.from_zarr("minima.zarr").compute(), solve(*columns))

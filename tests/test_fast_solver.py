"""The fast solver against the two-pass reference it replaced."""

import itertools
import platform

import numpy as np
import pytest
from test_solver_cases import CASES

import _tarvex_testing as testing
from support import (
    F32,
    assert_same_bits,
    f32,
    integer_batch,
    normal_batch,
    overflow_batch,
    random_batch,
    solve,
    special_batch,
    wide_batch,
)

TILE = testing.tile_size
AVX2_TILE = testing.avx2_tile_size
THRESHOLD = testing.serial_threshold


def case_batch(n, seed):
    """The edge-case table, repeated so that it fills several tiles."""
    rows = f32([case.values[0] for case in CASES])
    rows = np.resize(rows, (n, 4))
    return tuple(rows.T.copy())


BATCHES = {
    "integer": integer_batch,
    "normal": normal_batch,
    "mixed": lambda n, seed: tuple(random_batch(n, seed)),
    "wide": wide_batch,
    "special": special_batch,
    "edge-cases": case_batch,
    "overflow": overflow_batch,
}


def solve_on(path, a, b, c, d):
    if path == "public":
        return solve(a, b, c, d)
    if path not in testing.supported_paths():
        pytest.skip(f"this CPU cannot run the {path} path")
    return testing.solve_on_path(path, a, b, c, d)


PATHS = ["public", "baseline", "avx2", "avx512", "neon"]


@pytest.mark.parametrize("path", PATHS)
@pytest.mark.parametrize("batch", BATCHES)
def test_fast_solver_matches_reference_bit_for_bit(batch, path):
    a, b, c, d = BATCHES[batch](100_003, seed=7)
    want = testing.solve_reference(a, b, c, d, "kernels")
    assert_same_bits(solve_on(path, a, b, c, d), want)


# Sizes where a tile or the serial/parallel switch begins or ends.
SIZES = [
    0,
    1,
    15,
    TILE - 1,
    TILE,
    TILE + 1,
    3 * TILE + 17,
    THRESHOLD - 1,
    THRESHOLD,
    THRESHOLD + 1,
    THRESHOLD + TILE + 1,
    # The AVX2 and NEON tiles are longer (both four portable tiles): a
    # whole one and a quartic more on one thread, whole ones and a partial
    # one on each.
    2 * AVX2_TILE + 1,
    4 * AVX2_TILE + 3 * TILE + 17,
]


@pytest.mark.parametrize("path", PATHS)
@pytest.mark.parametrize("n", SIZES)
def test_every_quartic_is_solved_at_tile_and_threshold_boundaries(n, path):
    a, b, c, d = integer_batch(n, seed=n)
    want = testing.solve_reference(a, b, c, d, "kernels")
    assert_same_bits(solve_on(path, a, b, c, d), want)


def test_out_of_range_quartics_get_the_one_canonical_nan():
    # The bits of a NaN must not depend on where in a vector a quartic
    # lands, or the output would change with the thread split.
    out = solve(*special_batch(0, 0))
    nan = np.isnan(out)
    assert nan.any()
    assert set(out[nan].view(np.uint32).tolist()) == {0x7FC00000}


def test_the_best_path_is_one_the_cpu_supports():
    assert testing.best_path() in testing.supported_paths()
    assert "baseline" in testing.supported_paths()


def test_the_build_has_every_path_of_its_architecture():
    # A path missing from the build would only make the tests above skip it.
    want = {"x86_64": ["baseline", "avx2", "avx512"], "aarch64": ["baseline", "neon"]}.get(
        platform.machine(), ["baseline"]
    )
    assert testing.paths() == want
    assert set(testing.supported_paths()) <= set(want)
    # Narrowest first, so the widest this CPU runs is the one the solver takes.
    assert testing.best_path() == testing.supported_paths()[-1]


@pytest.mark.parametrize("name, error", [("avx1024", "no instruction-set path"), ("", "no instruction")])
def test_unknown_paths_are_refused(name, error):
    a, b, c, d = integer_batch(4, seed=0)
    with pytest.raises(ValueError, match=error):
        testing.solve_on_path(name, a, b, c, d)


def magnitude_of_terms(scratch):
    """What the result is summed from: the cube roots of Cardano's formula or
    the scaled cosines, and B/3. A function value one ulp off moves the result
    by about an ulp of this, however much of it cancels."""
    third_b = np.abs(scratch["cubic_b"].astype(np.float64)) / 3
    root_disc = np.sqrt(np.maximum(scratch["discriminant"].astype(np.float64), 0))
    cube_roots = 2 * np.cbrt(np.abs(scratch["r"].astype(np.float64)) + root_disc)
    return third_b + np.maximum(cube_roots, scratch["root_scale"])


@pytest.mark.parametrize("batch", ["integer", "normal", "wide"])
def test_kernels_agree_with_the_c_library_within_four_ulp_of_the_terms(batch):
    # acos, cos and cbrt are each within an ulp of the true value in both
    # libraries, so they differ by at most two ulp per value; the result
    # adds two such values (scaled by at most 1) and B/3. Where the two
    # outer roots give nearly the same quartic value, a change in the last
    # place may choose the other one; then it must be libm's other root.
    a, b, c, d = BATCHES[batch](300_000, seed=3)
    libm = testing.solve_with_scratch(a, b, c, d, "libm")
    ours = solve(a, b, c, d)
    want = libm["out"]
    np.testing.assert_array_equal(np.isnan(ours), np.isnan(want))
    finite = np.isfinite(want) & np.isfinite(ours)
    np.testing.assert_array_equal(np.isinf(ours), np.isinf(want))
    libm = {name: values[finite] for name, values in libm.items()}
    ours, want = ours[finite].astype(np.float64), want[finite]
    bound = 4 * np.spacing(magnitude_of_terms(libm).astype(F32)).astype(np.float64)

    def close(x):
        return np.abs(ours - x) <= bound

    other_root = np.where(want == libm["root1"], libm["root3"], libm["root1"])
    # Quartics that overflowed single precision are solved again in double,
    # by the same code whichever float functions ran first.
    agree = (ours == want) | close(want) | ((libm["theta"] != 0) & close(other_root))
    assert agree.all(), np.flatnonzero(~agree)[:10]


def branch_layout(runs, n):
    """Quartics taking Cardano's formula (x⁴ + d·x) and the trigonometric
    form (x⁴ − 2x² + d·x) in alternating runs of the given lengths, Cardano
    first, cycled to n. Every d differs, so a result that lands at the wrong
    quartic shows."""
    lengths = itertools.cycle(runs)
    one_root = []
    branch = True
    while len(one_root) < n:
        one_root += [branch] * next(lengths)
        branch = not branch
    one_root = np.array(one_root[:n])
    d = np.linspace(0.1, 1.2, n).astype(F32)
    a = np.ones(n, F32)
    b = np.zeros(n, F32)
    c = np.where(one_root, F32(0), F32(-2))
    return a, b, c, d


# Runs shorter than, equal to and longer than a vector, and whole tiles of
# one branch: a vector or tile with no quartic of a branch must pack and
# unpack nothing of it without disturbing its neighbours.
LAYOUTS = {
    "all one-root": [1 << 20],
    "all three-root": [0, 1 << 20],
    "alternating": [1],
    "vector-aligned runs": [16],
    "runs of 15 and 17": [15, 17],
    "tile-long runs": [TILE],
    "mostly one branch": [3, 61],
}


@pytest.mark.parametrize("path", PATHS)
@pytest.mark.parametrize("layout", LAYOUTS)
def test_any_mixture_of_branches_comes_back_in_place(layout, path):
    a, b, c, d = branch_layout(LAYOUTS[layout], 3 * TILE + 5)
    want = testing.solve_reference(a, b, c, d, "kernels")
    assert_same_bits(solve_on(path, a, b, c, d), want)


def test_branch_layouts_take_the_branches_they_claim():
    a, b, c, d = branch_layout([1], 8)
    scratch = testing.solve_with_scratch(a, b, c, d, "kernels")
    assert (scratch["theta"][::2] == 0).all()
    assert (scratch["theta"][1::2] != 0).all()


def sparse_extremes(coefficient, low, high, n, seed):
    """Integer quartics in which every 37th holds one coefficient of magnitude
    10^low to 10^high times a, so that nearly every tile (and the last,
    partial vector of a batch whose length is not a whole number of vectors)
    mixes ordinary quartics with a few whose intermediate values leave the
    range where division by a constant can go without the divider."""
    rng = np.random.default_rng(seed)
    columns = [column.astype(np.float64) for column in integer_batch(n, seed)]
    picked = np.arange(rng.integers(0, 37), n, 37)
    magnitudes = 10.0 ** rng.uniform(low, high, picked.size) * rng.choice([-1, 1], picked.size)
    index = "abcd".index(coefficient)
    columns[index][picked] = columns[0][picked] * magnitudes
    return tuple(f32(column) for column in columns)


# b or c far below or above the ordinary magnitudes (B³, B², C·B or C
# under 2^-100 or overflowing), d beyond 2^100; |a| <= 100 keeps them finite.
EXTREMES = [("b", -40, -11), ("b", 11, 36), ("c", -40, -11), ("c", 11, 36), ("d", 31, 36)]


@pytest.mark.parametrize("path", PATHS)
@pytest.mark.parametrize("coefficient, low, high", EXTREMES)
@pytest.mark.parametrize("n", [TILE, 3 * TILE + 13])
def test_a_few_extreme_quartics_among_ordinary_ones_keep_every_bit(coefficient, low, high, n, path):
    a, b, c, d = sparse_extremes(coefficient, low, high, n, seed=n + low)
    want = testing.solve_reference(a, b, c, d, "kernels")
    assert_same_bits(solve_on(path, a, b, c, d), want)

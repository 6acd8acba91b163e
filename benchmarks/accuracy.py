"""Accuracy of Tarvex and of float64 solvers against a 50-digit reference.

Run after `pip install ".[accuracy]"` (mpmath; matplotlib for --figure):

    python benchmarks/accuracy.py [--per-class N] [--seed S] [--quick]
        [--markdown PATH] [--json PATH] [--figure PATH] [--readme README.md]

Each class of batches is drawn with a > 0, so that every quartic has a global
minimum x*. The coefficients are rounded to float32 once; every solver and the
reference get those same float32 values, and the reference minimises exactly
that polynomial (each float32 is converted exactly). The reference takes the
real roots of f' from exact rational arithmetic (the sign of the discriminant
decides how many there are, a multiple root comes out as a rational) and the
cubic formulas carried to 100 digits, then compares the values of f at the
minima with 50 digits.

Per class and solver the table gives the count of NaN answers, the error of x
(absolute |x - x*| and relative |x - x*| / |x*|, the latter without quartics
whose x* is 0), the value gap (f(x) - f(x*)) / (|f(x*)| + 1) and the share of
answers in the basin of the other minimum. A quartic whose two minima have
values that agree to within float64 rounding of f is a tie: either answer is
right, so ties are left out of the wrong-basin share. --readme rewrites the
block between the markers `<!-- accuracy:begin -->` and `<!-- accuracy:end -->`
in that file with the command, the machine and the table, so the published
figures always come from one run.
"""

from __future__ import annotations

import argparse
import json
import platform
import shlex
import sys
from fractions import Fraction
from pathlib import Path

import mpmath
import numpy as np

import Tarvex

F32 = np.float32
DIGITS = 50  # digits of every value comparison
ROOT_DIGITS = 100  # digits of the cubic formulas, which lose up to two thirds near a triple root
TIE = 4 * 2.0**-53  # two minima within this share of f's term sizes are a tie


# ---------------------------------------------------------------- classes --


def _positive_lead(a):
    """|a|, with the rare zero replaced by 1: only quartics with a global
    minimum enter the statistics."""
    a = np.abs(a)
    return np.where(a == 0, 1.0, a)


def integers(rng, n):
    a = rng.integers(1, 101, n)
    b, c, d = rng.integers(-100, 101, (3, n))
    return a, b, c, d


def mixed_scales(rng, n):
    scales = rng.choice([1e-3, 1.0, 10.0, 1e3], size=(4, n))
    a, b, c, d = rng.standard_normal((4, n)) * scales
    return _positive_lead(a), b, c, d


def _rescaled(rng, n, low, high):
    """Normal-coefficient quartics stretched along x so that the global minimum
    lands at a |x| drawn log-uniformly from [low, high]: f(x) = g(x / s)·s⁴."""
    a, b, c, d = rng.standard_normal((4, n))
    a = _positive_lead(a)
    where = np.abs(float64_closed_form(a, b, c, d))
    where = np.where(where > 1e-6, where, 1.0)
    s = 10 ** rng.uniform(np.log10(low), np.log10(high), n) / where
    return a, b * s, c * s**2, d * s**3


def small_minima(rng, n):
    return _rescaled(rng, n, 0.003, 0.03)


def far_minima(rng, n):
    return _rescaled(rng, n, 300.0, 3000.0)


def equal_wells(rng, n):
    """k·(u⁴ − 2u² + εu) with u = (x − m)/w: two wells at about m ± w whose
    depths differ by about 2k|ε|, ε from 1e-7 to 1e-1."""
    k = 10 ** rng.uniform(-1, 1, n)
    m = rng.standard_normal(n)
    w = 10 ** rng.uniform(-0.5, 0.5, n)
    eps = rng.choice([-1.0, 1.0], n) * 10 ** rng.uniform(-7, -1, n)
    a = k / w**4
    b = -4 * k * m / w**4
    c = k * (6 * m**2 / w**4 - 2 / w**2)
    d = k * (-4 * m**3 / w**4 + 4 * m / w**2 + eps / w)
    return a, b, c, d


def near_double_root(rng, n):
    """f' = 4a·(x − s)·((x − r)² ∓ δ²): a root s and a pair r ± δ that is real or
    complex, with δ from 1e-7 to 1e-2 of the distance |r − s|."""
    a = 10 ** rng.uniform(-1, 1, n)
    r = rng.standard_normal(n)
    s = r + rng.choice([-1.0, 1.0], n) * rng.uniform(0.5, 2.0, n)
    shift = rng.choice([-1.0, 1.0], n) * (np.abs(r - s) * 10 ** rng.uniform(-7, -2, n)) ** 2
    pair = r**2 - shift  # (x − r)² − shift = x² − 2r·x + pair
    b = -4 * a * (2 * r + s) / 3
    c = 2 * a * (pair + 2 * r * s)
    d = -4 * a * s * pair
    return a, b, c, d


def fourth_powers(rng, n):
    """k·(x − x₀)⁴: half with small integers, exact in float32 (f' has an exact
    triple root), half with continuous k and x₀, where rounding the
    coefficients splits the triple root into a tight cluster."""
    half = n // 2
    k = np.concatenate([rng.integers(1, 11, half), 10 ** rng.uniform(-2, 2, n - half)])
    x0 = np.concatenate(
        [rng.integers(-10, 11, half), rng.standard_normal(n - half) * 10 ** rng.uniform(-1, 1, n - half)]
    )
    return k, -4 * k * x0, 6 * k * x0**2, -4 * k * x0**3


CLASSES = {
    "integers −100..100": integers,
    "normal, mixed scales": mixed_scales,
    "minimum at |x| 0.003–0.03": small_minima,
    "minimum at |x| 300–3000": far_minima,
    "two nearly equal wells": equal_wells,
    "f′ with a near-double root": near_double_root,
    "fourth powers k(x − x₀)⁴": fourth_powers,
}


def draw(name, rng, n):
    with np.errstate(all="ignore"):
        columns = [np.asarray(v, dtype=np.float64) for v in CLASSES[name](rng, n)]
    return [np.ascontiguousarray(v, dtype=F32) for v in columns]


# ---------------------------------------------------------------- solvers --


def _quartic(x, a, b, c, d):
    return (((a * x + b) * x + c) * x + d) * x


def float64_closed_form(a, b, c, d):
    """What a NumPy user writes in float64: the real roots of f' by Cardano or
    the trigonometric form, whichever the discriminant asks for, and the one
    with the lowest f."""
    a, b, c, d = (np.asarray(v, dtype=np.float64) for v in (a, b, c, d))
    with np.errstate(all="ignore"):
        B = 3 * b / (4 * a)
        C = c / (2 * a)
        D = d / (4 * a)
        p = C - B * B / 3
        q = 2 * B**3 / 27 - B * C / 3 + D
        disc = (q / 2) ** 2 + (p / 3) ** 3
        shift = B / 3
        s = np.sqrt(np.maximum(disc, 0))
        one = np.cbrt(-q / 2 + s) + np.cbrt(-q / 2 - s) - shift
        m = 2 * np.sqrt(-p / 3)
        phi = np.arccos(np.clip(3 * q / (p * m), -1, 1)) / 3
        three = np.stack([m * np.cos(phi - 2 * np.pi * k / 3) - shift for k in range(3)])
        candidates = np.where(disc >= 0, one, three)
        values = _quartic(candidates, a, b, c, d)
        pick = np.argmin(np.where(np.isnan(values), np.inf, values), axis=0)
        return np.take_along_axis(candidates, pick[None], axis=0)[0]


def numpy_roots(a, b, c, d):
    """numpy.roots of f' per quartic, in float64. The real parts of all three
    roots are candidates: with a > 0 no point lies below the global minimum,
    so a complex pair's real part can never win wrongly, and a double root
    that rounding turned into a complex pair is still found."""
    out = np.empty(len(a))
    for i, coefficients in enumerate(zip(a.astype(np.float64), b, c, d)):
        qa, qb, qc, qd = (float(v) for v in coefficients)
        candidates = np.roots([4 * qa, 3 * qb, 2 * qc, qd]).real
        out[i] = candidates[np.argmin(_quartic(candidates, qa, qb, qc, qd))]
    return out


def solvers():
    table = {
        "Tarvex.QuarticMinimum": lambda a, b, c, d: Tarvex.QuarticMinimum(
            a, b, c, d, np.zeros_like(a), False
        ),
        "numpy.roots": numpy_roots,
        "NumPy float64 closed form": float64_closed_form,
    }
    if hasattr(Tarvex, "quartic_argmin"):
        # float64 arguments (the same values, widened exactly) ask for a float64 result
        table["Tarvex.quartic_argmin"] = lambda a, b, c, d: Tarvex.quartic_argmin(
            *(v.astype(np.float64) for v in (a, b, c, d))
        )
    return table


# -------------------------------------------------------------- reference --


def _mp(fraction):
    return mpmath.mpf(fraction.numerator) / fraction.denominator


def _value(coefficients, x):
    a, b, c, d = coefficients
    return (((a * x + b) * x + c) * x + d) * x


def _terms(coefficients, x):
    a, b, c, d = coefficients
    return abs(a * x**4) + abs(b * x**3) + abs(c * x**2) + abs(d * x)


def reference_minimum(a, b, c, d):
    """The global minimum of a·x⁴ + b·x³ + c·x² + d·x (a > 0, coefficients taken
    exactly as the binary floats they are). Returns a dict: x (the position),
    value (f there), boundary (the local maximum between two minima, or None
    when there is one minimum) and tie (whether the two minima's values agree
    to within float64 rounding)."""
    exact = [Fraction(float(v)) for v in (a, b, c, d)]
    if exact[0] <= 0:
        raise ValueError("the reference needs a > 0")
    # f'(x)/4a = x³ + B·x² + C·x + D; with x = t − B/3: t³ + p·t + q.
    B = 3 * exact[1] / (4 * exact[0])
    C = exact[2] / (2 * exact[0])
    D = exact[3] / (4 * exact[0])
    p = C - B * B / 3
    q = 2 * B**3 / 27 - B * C / 3 + D
    disc = (q / 2) ** 2 + (p / 3) ** 3
    with mpmath.workdps(ROOT_DIGITS):
        shift = _mp(B) / 3
        if disc > 0:  # one real root; the larger cube root first, so nothing cancels
            s = mpmath.sqrt(_mp(disc))
            sign = -1 if q > 0 else 1
            u = sign * mpmath.cbrt(abs(_mp(q)) / 2 + s)
            minima = [mpmath.mpf(0) if D == 0 else u - _mp(p) / (3 * u) - shift]
            boundary = None
        elif disc == 0:  # a multiple root, rational: the triple one or the simple one of a double
            t = Fraction(0) if p == 0 else 3 * q / p
            minima = [_mp(t) - shift]
            boundary = None
        else:  # three distinct real roots
            m = 2 * mpmath.sqrt(-_mp(p) / 3)
            phi = mpmath.acos(_mp(3 * q / (2 * p)) * mpmath.sqrt(-3 / _mp(p))) / 3
            roots = sorted(m * mpmath.cos(phi - 2 * mpmath.pi * k / 3) - shift for k in range(3))
            if D == 0:  # 0 is a root exactly; the formula leaves it off by 1e-100 or so
                zero = min(range(3), key=lambda k: abs(roots[k]))
                roots[zero] = mpmath.mpf(0)
            minima = [roots[0], roots[2]]
            boundary = roots[1]
    with mpmath.workdps(DIGITS):
        coefficients = [_mp(v) for v in exact]
        values = [_value(coefficients, x) for x in minima]
        best = int(np.argmin([float(v - values[0]) for v in values]))
        tie = False
        if len(minima) == 2:
            scale = max(_terms(coefficients, x) for x in minima)
            tie = abs(values[1] - values[0]) <= TIE * scale
        return {
            "x": +minima[best],
            "value": values[best],
            "boundary": boundary,
            "tie": tie,
            "coefficients": coefficients,
        }


def judge(reference, x):
    """Errors of one answer against the reference: absolute and relative x
    error, value gap, and whether it lies in the other minimum's basin."""
    if np.isnan(x):
        return None
    with mpmath.workdps(DIGITS):
        star = reference["x"]
        if np.isinf(x):
            absolute = mpmath.inf
            gap = mpmath.inf
        else:
            answer = mpmath.mpf(float(x))
            absolute = abs(answer - star)
            gap = (_value(reference["coefficients"], answer) - reference["value"]) / (
                abs(reference["value"]) + 1
            )
        relative = absolute / abs(star) if star != 0 else None
        wrong = None
        if reference["boundary"] is not None and not reference["tie"]:
            boundary = reference["boundary"]
            wrong = bool((mpmath.mpf(float(x)) > boundary) == (star < boundary))
        return float(absolute), None if relative is None else float(relative), float(gap), wrong


# ------------------------------------------------------------------- run --


def run(per_class, seed):
    rng = np.random.default_rng(seed)
    table = solvers()
    rows, relative_errors = [], {}
    for name in CLASSES:
        a, b, c, d = draw(name, rng, per_class)
        references = [reference_minimum(*coefficients) for coefficients in zip(a, b, c, d)]
        for solver, solve in table.items():
            answers = np.asarray(solve(a, b, c, d), dtype=np.float64)
            judged = [judge(ref, x) for ref, x in zip(references, answers)]
            found = [j for j in judged if j is not None]
            absolute = np.array([j[0] for j in found])
            relative = np.array([j[1] for j in found if j[1] is not None])
            gap = np.array([j[2] for j in found])
            basins = [j[3] for j in found if j[3] is not None]
            strayed = [j[2] for j in found if j[3]]
            rows.append(
                {
                    "class": name,
                    "solver": solver,
                    "quartics": per_class,
                    "nan": len(judged) - len(found),
                    "abs_error": _summary(absolute),
                    "rel_error": _summary(relative),
                    "value_gap": _summary(gap),
                    "two_minima": len(basins),
                    "wrong_basin": sum(basins) / len(basins) if basins else 0.0,
                    # how much deeper the missed well was, at most: where float32 stops telling wells apart
                    "wrong_basin_gap_max": max(strayed, default=0.0),
                }
            )
            relative_errors[(name, solver)] = relative
    return rows, relative_errors


# NumPy 1.22 renamed quantile's interpolation= to method= and deprecated the old name.
_HIGHER = (
    {"method": "higher"} if np.lib.NumpyVersion(np.__version__) >= "1.22.0" else {"interpolation": "higher"}
)


def _summary(values):
    if len(values) == 0:
        return {"median": float("nan"), "p99": float("nan"), "max": float("nan")}
    return {
        "median": float(np.median(values)),
        "p99": float(np.quantile(values, 0.99, **_HIGHER)),
        "max": float(np.max(values)),
    }


def _g(value):
    if value == 0:
        return "0"
    if not np.isfinite(value):
        return "—" if np.isnan(value) else "∞"
    return f"{value:.1e}".replace("e-0", "e-").replace("e+0", "e")


def markdown(rows):
    lines = [
        (
            "| class | solver | NaN | abs. error median | p99 | max | rel. error median | p99 | max "
            "| value gap median | p99 | max | wrong basin |"
        ),
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for row in rows:
        # A bare | inside a cell would end it.
        cells = [row["class"].replace("|", "\\|"), row["solver"], str(row["nan"])]
        for key in ("abs_error", "rel_error", "value_gap"):
            cells += [_g(row[key][stat]) for stat in ("median", "p99", "max")]
        cells.append(f"{100 * row['wrong_basin']:.2f} %")
        lines.append("| " + " | ".join(cells) + " |")
    strays = {}
    for row in rows:
        if row["wrong_basin"] > 0:
            strays[row["solver"]] = max(strays.get(row["solver"], 0.0), row["wrong_basin_gap_max"])
    if strays:
        lines.append("")
        for solver, gap in strays.items():
            lines.append(
                f"Where {solver} chose the wrong well, the minimum it missed was at most "
                f"{_g(gap)}·(|f(x*)| + 1) lower than the well it chose."
            )
    return "\n".join(lines)


def figure(rows, relative_errors, path):
    import matplotlib

    matplotlib.use("Agg")  # files only, no display needed
    import matplotlib.pyplot as plt
    import matplotlib.ticker

    names = list(CLASSES)
    solver_names = list(dict.fromkeys(row["solver"] for row in rows))
    floor = 1e-17
    largest = max((float(np.max(v)) for v in relative_errors.values() if len(v)), default=1.0)
    fig, axes = plt.subplots(2, 4, figsize=(16, 7.5), constrained_layout=True, sharey=True)
    for ax, name in zip(axes.flat, names):
        for solver in solver_names:
            errors = np.sort(np.maximum(relative_errors[(name, solver)], floor))
            if len(errors):
                share = np.arange(1, len(errors) + 1) / len(errors)
                ax.step(errors, share, where="post", label=solver)
        ax.set_xscale("log")
        ax.set_xlim(floor / 2, max(10.0, 2 * largest))
        ax.xaxis.set_major_locator(matplotlib.ticker.LogLocator(numticks=7))
        ax.set_title(name, fontsize=10)
        ax.grid(True, which="major", color="0.9")
        ax.set_xlabel("relative error of x (exact shown at 1e-17)", fontsize=8)
    axes.flat[0].set_ylabel("share of quartics with at most this error")
    axes.flat[4].set_ylabel("share of quartics with at most this error")
    per_class = rows[0]["quartics"] if rows else 0
    fig.suptitle(
        f"Relative error of x against a 50-digit reference, {per_class:,} quartics with a > 0 per class"
    )
    legend_axes = axes.flat[len(names)]
    legend_axes.axis("off")
    handles, labels = axes.flat[0].get_legend_handles_labels()
    legend_axes.legend(handles, labels, loc="center", frameon=False)
    fig.savefig(path, dpi=110)
    plt.close(fig)


def cpu_name():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def describe_run(command, per_class, seed):
    return (
        f"`{command}`: {per_class:,} quartics per class, seed {seed}, on {cpu_name()} "
        f"(Python {platform.python_version()}, NumPy {np.__version__}, mpmath {mpmath.__version__})."
    )


BEGIN, END = "<!-- accuracy:begin -->", "<!-- accuracy:end -->"


def update_readme(path, text):
    readme = Path(path).read_text()
    start, stop = readme.index(BEGIN) + len(BEGIN), readme.index(END)
    Path(path).write_text(readme[:start] + "\n" + text + "\n" + readme[stop:])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "--per-class", type=int, default=10_000, metavar="N", help="quartics per class (default 10000)"
    )
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument(
        "--quick", action="store_true", help="a few quartics per class, to check that it runs"
    )
    parser.add_argument("--markdown", metavar="PATH", help="also write the table here")
    parser.add_argument("--json", metavar="PATH", help="also write the results here as JSON")
    parser.add_argument(
        "--figure", metavar="PATH", help="draw the relative errors into this PNG (needs matplotlib)"
    )
    parser.add_argument(
        "--readme", metavar="PATH", help="put command, machine and table between the markers in this file"
    )
    options = parser.parse_args(argv)
    per_class = 20 if options.quick else options.per_class

    rows, relative_errors = run(per_class, options.seed)
    table = markdown(rows)
    command = shlex.join(["python", "benchmarks/accuracy.py", *(sys.argv[1:] if argv is None else argv)])
    print(describe_run(command, per_class, options.seed))
    print()
    print(table)
    if options.markdown:
        Path(options.markdown).write_text(table + "\n")
    if options.json:
        summary = {"per_class": per_class, "seed": options.seed, "cpu": cpu_name(), "rows": rows}
        Path(options.json).write_text(json.dumps(summary, indent=2) + "\n")
    if options.figure:
        figure(rows, relative_errors, options.figure)
    if options.readme:
        update_readme(options.readme, describe_run(command, per_class, options.seed) + "\n\n" + table)


if __name__ == "__main__":
    main()

"""Draw the README's figures into docs/.

    python docs/make_figures.py [BENCHMARK_JSON]

Always draws docs/quartics.png: quartics of different shapes with the position
that Tarvex returns for each. With the JSON written by
`benchmarks/bench.py --json PATH`, also draws docs/benchmark.png: nanoseconds
per quartic against batch size for every implementation measured.
Needs the installed module and matplotlib (`pip install ".[docs]"`).
"""

from __future__ import annotations

import argparse
import json
import sys
from collections import defaultdict
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt
import numpy as np

import Tarvex

HERE = Path(__file__).resolve().parent

# (title, (a, b, c, d), x range, y range): one panel each. Besides the textbook
# shapes, the last two show behaviour that surprises: a tie goes to the larger
# root, and a negative leading coefficient yields the lower outer critical
# point, which is a maximum.
SHAPES = [
    ("two minima: x⁴ − 2x² + 0.5x", (1, 0, -2, 0.5), (-1.8, 1.8), (-2.5, 3)),
    ("one minimum: x⁴ + x", (1, 0, 0, 1), (-1.6, 1.4), (-1, 3)),
    ("flat bottom: x⁴", (1, 0, 0, 0), (-1.3, 1.3), (-0.3, 2.5)),
    ("double root of f′: x⁴ − 6x² + 8x", (1, 0, -6, 8), (-3, 2), (-30, 12)),
    ("equal minima: x⁴ − 2x²", (1, 0, -2, 0), (-1.8, 1.8), (-1.5, 2)),
    ("negative leading term: −x⁴ + 2x² + 0.5x", (-1, 0, 2, 0.5), (-1.8, 1.8), (-3, 2.5)),
]


def quartic(x, a, b, c, d):
    return (((a * x + b) * x + c) * x + d) * x


def draw_quartics(path: Path) -> None:
    coefficients = np.array([shape[1] for shape in SHAPES], dtype=np.float32).T
    minima = Tarvex.QuarticMinimum(*coefficients, np.zeros(len(SHAPES), np.float32), False)

    figure, axes = plt.subplots(2, 3, figsize=(12, 7), constrained_layout=True)
    for ax, (title, abcd, x_range, y_range), found in zip(axes.flat, SHAPES, minima):
        x = np.linspace(*x_range, 601)
        ax.plot(x, quartic(x, *abcd), color="tab:blue")
        ax.axhline(0, color="0.85", linewidth=0.8, zorder=0)
        ax.set_title(title, fontsize=11)
        ax.set_xlim(*x_range)
        ax.set_ylim(*y_range)
        if np.isnan(found):
            label = "Tarvex returns NaN"
        else:
            ax.plot([found], [quartic(float(found), *abcd)], "o", color="tab:red", markersize=8, zorder=3)
            ax.axvline(found, color="tab:red", linestyle="--", linewidth=0.8)
            label = f"Tarvex: x = {found:.5f}"
        ax.text(
            0.5,
            0.92,
            label,
            transform=ax.transAxes,
            ha="center",
            color="tab:red",
            fontsize=11,
            bbox={"facecolor": "white", "edgecolor": "none", "pad": 1},
        )
    figure.suptitle("The position Tarvex.QuarticMinimum returns (red)", fontsize=13)
    figure.savefig(path, dpi=100)
    plt.close(figure)
    print(f"wrote {path}")


def draw_benchmark(report_path: Path, path: Path) -> None:
    report = json.loads(report_path.read_text())
    series: dict[str, list[tuple[int, float]]] = defaultdict(list)
    for row in report["rows"]:
        series[row["implementation"]].append((row["n"], row["ns_per_quartic"]))

    figure, ax = plt.subplots(figsize=(8, 5), constrained_layout=True)
    for implementation, points in sorted(series.items()):
        n, ns = zip(*sorted(points))
        ax.plot(n, ns, "o-", label=implementation)
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("quartics per call")
    ax.set_ylabel("ns per quartic")
    ax.set_title(f"{report['cpu']}, {report['simd']}, {report['threads']} threads", fontsize=10)
    ax.grid(True, which="both", color="0.9")
    ax.legend()
    figure.savefig(path, dpi=100)
    plt.close(figure)
    print(f"wrote {path}")


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "benchmark_json", nargs="?", type=Path, help="report written by benchmarks/bench.py --json"
    )
    arguments = parser.parse_args(argv)

    draw_quartics(HERE / "quartics.png")
    report = arguments.benchmark_json
    if report is None or not report.is_file():
        given = "no benchmark JSON given" if report is None else f"{report} not found"
        print(
            f"skipping {HERE / 'benchmark.png'}: {given} "
            "(write one with: python benchmarks/bench.py --json PATH)"
        )
    else:
        draw_benchmark(report, HERE / "benchmark.png")
    return 0


if __name__ == "__main__":
    sys.exit(main())

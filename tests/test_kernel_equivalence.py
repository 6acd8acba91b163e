"""The AVX-512 kernels against the portable ones they stand in for, bit for
bit, on a block of every binade (tools/kernel_equivalence checks all 2^32
inputs; this is its quick form)."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import _tarvex_testing as testing

ROOT = Path(__file__).resolve().parents[1]
RUN = ROOT / "tools" / "kernel_equivalence" / "run.sh"

KERNELS = [
    "cbrt",
    "cbrt_pair",
    "cos",
    "cos_pair",
    "cos_single",
    "acos",
    "acos_single",
    "round_half_away",
    *(f"divide_by_{d}" for d in (3, 6, 9, 27, 100000)),
    *(f"ordinary_by_{d}" for d in (3, 6, 9, 27, 100000)),
]

pytestmark = [
    pytest.mark.skipif("avx512" not in testing.supported_paths(), reason="this CPU has no AVX-512"),
    pytest.mark.skipif(shutil.which(os.environ.get("CXX", "g++")) is None, reason="no C++ compiler"),
]


@pytest.fixture(scope="module")
def differing_inputs():
    """Kernel name -> number of sampled inputs whose bits differ (for
    middle_root: of sampled angles whose middle cosine is not strictly
    between the other two; for defined_cosine: of sampled R whose smallest
    accepted -Q^3 gives a cosine above 1)."""
    # The compiler and the tool it builds are not the code under test: under
    # the sanitizer run they would inherit its preloaded runtime and report
    # the compiler's own leaks.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    result = subprocess.run(
        ["sh", str(RUN), "--every", "128"], capture_output=True, text=True, timeout=900, env=env
    )
    counts = {}
    for line in result.stdout.splitlines():
        match = re.match(r"(\S+)\s+(\d+) of (\d+) (inputs differ|angles put|smallest accepted)", line)
        if match:
            counts[match.group(1)] = int(match.group(2))
    assert counts, result.stdout + result.stderr
    return counts


@pytest.mark.parametrize("kernel", KERNELS)
def test_avx512_kernel_gives_the_portable_bits(kernel, differing_inputs):
    assert differing_inputs[kernel] == 0


def test_skipped_cosine_is_always_the_middle_root(differing_inputs):
    assert differing_inputs["middle_root"] == 0


def test_domain_test_without_division_accepts_no_cosine_above_one(differing_inputs):
    assert differing_inputs["defined_cosine"] == 0

"""The AVX-512 and AVX2 kernels against the portable ones they stand in for,
bit for bit, on a block of every binade (tools/kernel_equivalence checks all
2^32 inputs; this is its quick form). Each path's kernels are checked only on
a CPU that runs them."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import _tarvex_testing as testing

ROOT = Path(__file__).resolve().parents[1]
RUN = ROOT / "tools" / "kernel_equivalence" / "run.sh"

AVX512_KERNELS = [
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
# The AVX2 tile calls the divisions only on tame values (the one by 100000
# only on whole numbers) and the rounding only on numbers, so only those
# forms exist there.
AVX2_KERNELS = [
    "avx2_cbrt",
    "avx2_cbrt_normal",
    "avx2_cos",
    "avx2_cos_below_split",
    "avx2_cos_single",
    "avx2_acos",
    "avx2_round_half_away",
    *(f"avx2_ordinary_by_{d}" for d in (3, 6, 9, 27, 100000)),
    "avx2_whole_by_100000",
]

NEEDS_AVX512 = pytest.mark.skipif("avx512" not in testing.supported_paths(), reason="this CPU has no AVX-512")
NEEDS_AVX2 = pytest.mark.skipif("avx2" not in testing.supported_paths(), reason="this CPU has no AVX2")
# The checks of each path's tile, named as the tool prints them.
PATH_PREFIXES = [pytest.param("", marks=NEEDS_AVX512), pytest.param("avx2_", marks=NEEDS_AVX2)]

pytestmark = [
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


@pytest.mark.parametrize(
    "kernel",
    [pytest.param(k, marks=NEEDS_AVX512) for k in AVX512_KERNELS]
    + [pytest.param(k, marks=NEEDS_AVX2) for k in AVX2_KERNELS],
)
def test_vector_kernel_gives_the_portable_bits(kernel, differing_inputs):
    assert differing_inputs[kernel] == 0


@pytest.mark.parametrize("prefix", PATH_PREFIXES)
def test_skipped_cosine_is_always_the_middle_root(prefix, differing_inputs):
    assert differing_inputs[prefix + "middle_root"] == 0


@pytest.mark.parametrize("prefix", PATH_PREFIXES)
def test_domain_test_without_division_accepts_no_cosine_above_one(prefix, differing_inputs):
    assert differing_inputs[prefix + "defined_cosine"] == 0

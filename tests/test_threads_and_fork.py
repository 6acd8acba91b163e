"""Results independent of the thread team; no hang in a forked child."""

import hashlib

import pytest

from support import overflow_batch, random_batch, run_python, solve

DIGEST_SCRIPT = """
import hashlib, sys
sys.path.insert(0, {tests!r})
from support import overflow_batch, random_batch, solve
for batch in (random_batch({n}, seed=11), overflow_batch({n}, seed=11)):
    print(hashlib.sha256(solve(*batch).tobytes()).hexdigest())
"""


@pytest.mark.slow
def test_output_is_identical_for_any_thread_count(request):
    n = 1_000_003  # not a multiple of any team size tried
    script = DIGEST_SCRIPT.format(tests=str(request.path.parent), n=n)
    digests = {}
    for threads in (1, 2, 3, 8):
        done = run_python(script, env={"OMP_NUM_THREADS": str(threads)})
        assert done.returncode == 0, done.stderr
        digests[threads] = done.stdout.strip()
    here = "\n".join(
        hashlib.sha256(solve(*batch).tobytes()).hexdigest()
        for batch in (random_batch(n, seed=11), overflow_batch(n, seed=11))
    )
    assert set(digests.values()) == {here}, digests


FORK_SCRIPT = """
import multiprocessing, sys
import numpy as np
sys.path.insert(0, {tests!r})
from support import random_batch, solve

def work(seed):
    return solve(*random_batch(200_000, seed=seed)).tobytes()

if __name__ == "__main__":
    expected = [work(seed) for seed in range(4)]  # the parent's thread team now exists
    with multiprocessing.get_context("fork").Pool(2) as pool:
        forked = pool.map(work, range(4))
    assert forked == expected
    print("ok")
"""


@pytest.mark.slow
def test_fork_pool_after_solving_does_not_hang(request, tmp_path):
    script = tmp_path / "fork_pool.py"
    script.write_text(FORK_SCRIPT.format(tests=str(request.path.parent)))
    done = run_python(
        f"import runpy; runpy.run_path({str(script)!r}, run_name='__main__')",
        env={"OMP_NUM_THREADS": "2"},
        timeout=120,
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "ok"

"""The Dask recipe: a chunked batch solves to exactly the single call's bytes,
in this process and on a cluster of worker processes that may lose a worker."""

import contextlib
import os
import signal
import sys
import time
from pathlib import Path
from unittest import mock

import cloudpickle
import dask
import dask.array as da
import distributed
import numpy as np
import pytest
from dask_quartics import quartic_minimum

from support import f32, random_batch, solve

N = 1000

# Rows whose results are NaN, -0 or the far outer root: a recipe that shifted
# or reordered blocks would move them, and a comparison of bytes sees NaNs and
# signed zeros where a numeric comparison would not.
SPECIAL_ROWS = [(0, 1, 1, 1), (1, 0, 0, 0), (1, 0, -6, 8), (1, 0, 0, 0), (-1, 0, 2, 0.5)]


# Bounds every wait on the cluster, so that a stuck cluster fails the test.
TIMEOUT = 120


@pytest.fixture(scope="module")
def batch():
    a, b, c, d = random_batch(N, seed=5)
    for offset, row in zip((0, 317, 318, 500, N - 1), SPECIAL_ROWS):
        for column, value in zip((a, b, c, d), row):
            column[offset] = value
    e = np.random.default_rng(6).standard_normal(N).astype(np.float32)
    return a, b, c, d, e


# Dask's nanny starts every worker with OMP_NUM_THREADS=1 unless told otherwise;
# the README tells users how to give OpenMP more, and the workers here use that.
WORKER_OMP_THREADS = 2


@contextlib.contextmanager
def local_cluster(n_workers, config=None):
    """A client of n worker processes with one Dask thread each, on the
    loopback interface only and without dashboards, started as a user would
    with LocalCluster, under the given Dask configuration. The nannies run in
    this process and write their workers' environment (OMP_NUM_THREADS among
    it) into os.environ: callers restore it, lest it reach the subprocesses
    of later tests."""
    with (
        dask.config.set(config or {}),
        distributed.LocalCluster(
            n_workers=n_workers,
            threads_per_worker=1,
            processes=True,
            host="127.0.0.1",
            # The scheduler serves its health routes over HTTP even
            # without a dashboard: on a free loopback port, not 8787.
            dashboard_address="127.0.0.1:0",
            scheduler_kwargs={"dashboard": False},
            worker_dashboard_address=None,
        ) as cluster,
        distributed.Client(cluster, timeout=TIMEOUT, set_as_default=False) as client,
    ):
        client.wait_for_workers(n_workers, timeout=TIMEOUT)
        addresses = [cluster.scheduler_address, *client.scheduler_info()["workers"]]
        assert all(a.startswith("tcp://127.0.0.1:") for a in addresses), addresses
        assert cluster.scheduler.http_server.address == "127.0.0.1"
        yield client


def _openmp_team_size():
    import _tarvex_testing

    return _tarvex_testing.max_threads()


def team_sizes(client):
    return set(client.run(_openmp_team_size).values())


@pytest.fixture(scope="module")
def pickled_by_value():
    """The functions that run on the workers come from this module, which the
    workers cannot import."""
    cloudpickle.register_pickle_by_value(sys.modules[__name__])
    yield
    cloudpickle.unregister_pickle_by_value(sys.modules[__name__])


@pytest.fixture(scope="module")
def cluster_client(pickled_by_value):
    # As the README says: the variable in this process's environment, which
    # Dask hands to the workers it starts.
    with (
        mock.patch.dict(os.environ, {"OMP_NUM_THREADS": str(WORKER_OMP_THREADS)}),
        local_cluster(2) as client,
    ):
        # As the README tells users to ship the helper module to their workers.
        client.upload_file(str(Path(__file__).resolve().parents[1] / "examples" / "dask_quartics.py"))
        yield client


@pytest.mark.slow
@pytest.mark.cluster
def test_cluster_workers_use_the_openmp_threads_they_are_given(cluster_client):
    assert team_sizes(cluster_client) == {WORKER_OMP_THREADS}


@pytest.mark.slow
@pytest.mark.cluster
def test_worker_threads_after_a_default_cluster_come_from_the_environment(pickled_by_value):
    """A default cluster leaves OMP_NUM_THREADS=1 in this process's
    environment, which then outranks Dask's configuration for every later
    cluster: the README warns of that and gives the way that still works."""
    pre_spawn = "distributed.nanny.pre-spawn-environ.OMP_NUM_THREADS"
    with mock.patch.dict(os.environ):
        os.environ.pop("OMP_NUM_THREADS", None)
        with local_cluster(1) as client:
            assert team_sizes(client) == {1}
        assert os.environ.get("OMP_NUM_THREADS") == "1"
        with local_cluster(1, {pre_spawn: WORKER_OMP_THREADS}) as client:
            assert team_sizes(client) == {1}
        os.environ["OMP_NUM_THREADS"] = str(WORKER_OMP_THREADS)
        with local_cluster(1) as client:
            assert team_sizes(client) == {WORKER_OMP_THREADS}


def uneven(*sizes):
    assert sum(sizes) == N
    return (sizes,)


@pytest.mark.parametrize(
    "a_chunks, other_chunks",
    [
        pytest.param(N, N, id="one-chunk"),
        pytest.param(250, 250, id="even"),
        pytest.param(uneven(1, 316, 1, 600, 82), uneven(1, 316, 1, 600, 82), id="uneven"),
        pytest.param(uneven(1, 316, 1, 600, 82), 300, id="others-chunked-differently"),
        pytest.param(300, None, id="others-plain-numpy"),
        pytest.param(uneven(0, 999, 0, 1), 1000, id="empty-chunks"),
    ],
)
@pytest.mark.parametrize(
    "scheduler",
    ["synchronous", "threads", pytest.param("cluster", marks=[pytest.mark.slow, pytest.mark.cluster])],
)
def test_chunked_result_equals_one_call_bit_for_bit(batch, a_chunks, other_chunks, scheduler, request):
    a, b, c, d, e = batch
    if scheduler == "cluster":
        scheduler = request.getfixturevalue("cluster_client")
    lazy_a = da.from_array(a, chunks=a_chunks)
    others = [x if other_chunks is None else da.from_array(x, chunks=other_chunks) for x in (b, c, d, e)]

    lazy = quartic_minimum(lazy_a, *others)
    assert lazy.dtype == np.float32
    assert lazy.chunks == lazy_a.chunks

    with dask.config.set(scheduler=scheduler):
        result = lazy.compute()
    expected = solve(a, b, c, d, e)
    assert result.dtype == np.float32
    assert result.tobytes() == expected.tobytes()


def test_gpu_flag_reaches_every_block(batch, capfd):
    a, b, c, d, e = batch
    chunks = uneven(400, 600)
    lazy = quartic_minimum(*(da.from_array(x, chunks=chunks) for x in (a, b, c, d, e)), True)
    result = lazy.compute(scheduler="synchronous")
    assert capfd.readouterr().out.count("WARNING: use_gpu set to True") == len(chunks[0])
    assert result.tobytes() == solve(a, b, c, d, e).tobytes()


@pytest.mark.parametrize(
    "arrays, message",
    [
        pytest.param([np.ones((2, 3), np.float32)] * 5, "a must be one-dimensional", id="2d-a"),
        pytest.param([f32([1, 1, 1])] * 3 + [f32([1, 1])] + [f32([0, 0, 0])], "d has shape", id="short-d"),
        pytest.param([f32([1, 1, 1])] * 4 + [f32(0)], "e has shape", id="scalar-e"),
    ],
)
def test_misshapen_inputs_are_refused_before_any_work(arrays, message):
    with pytest.raises(ValueError, match=message):
        quartic_minimum(*arrays)


FREE_BLOCKS = 8


def _pass_when_released(block, gate, block_info=None):
    """Let the first blocks through and hold the others until the test sets the
    event, so that a worker is lost while the computation is half done. A held
    block leaves the worker's thread pool while it waits, so that the free
    blocks are solved whatever order the workers take them in."""
    if block_info[0]["chunk-location"][0] >= FREE_BLOCKS:
        distributed.secede()
        released = distributed.Event(gate).wait(timeout=TIMEOUT)
        distributed.rejoin()
        if not released:
            raise TimeoutError("the held blocks were never released")
    return block


def _holders(dask_scheduler, keys):
    return {
        w.address
        for t in dask_scheduler.tasks.values()
        if t.key in keys and t.state == "memory"
        for w in t.who_has
    }


def _wait_until(condition, what):
    deadline = time.monotonic() + TIMEOUT
    while not (found := condition()):
        assert time.monotonic() < deadline, f"gave up waiting for {what}"
        time.sleep(0.05)
    return found


@pytest.mark.slow
@pytest.mark.cluster
@pytest.mark.parametrize("loss", ["restart", "kill"])
def test_worker_lost_mid_computation_changes_no_bit(batch, cluster_client, loss):
    client = cluster_client
    a, b, c, d, e = batch
    chunks = 25  # forty blocks
    gate = f"tarvex-dask-test-{loss}"
    lazy_a = da.from_array(a, chunks=chunks).map_blocks(_pass_when_released, gate, dtype=np.float32)
    lazy = quartic_minimum(lazy_a, *(da.from_array(x, chunks=chunks) for x in (b, c, d, e)))
    solved = set(lazy.__dask_keys__())

    future = client.compute(lazy)
    try:
        # A worker holding solved blocks, whose results the cluster must now redo.
        victim = next(
            iter(_wait_until(lambda: client.run_on_scheduler(_holders, keys=solved), "a solved block"))
        )
        if loss == "restart":
            client.restart_workers([victim], timeout=TIMEOUT)
        else:
            pid = client.run(os.getpid, workers=[victim])[victim]
            os.kill(pid, signal.SIGKILL)
        # Whether or not the nanny has started a replacement yet, the rest of
        # the cluster must redo the lost worker's blocks.
        _wait_until(lambda: victim not in client.scheduler_info()["workers"], "the worker's removal")
        assert not future.done()
    finally:
        distributed.Event(gate, client=client).set()

    result = future.result(timeout=TIMEOUT)
    assert result.dtype == np.float32
    assert result.tobytes() == solve(a, b, c, d, e).tobytes()

"""benchmarks/bench.py: a full run takes minutes, so it reports its progress,
on standard error, leaving the report on standard output and the JSON as
they were."""

import builtins
import json
import platform
import re
import runpy
import subprocess
import sys
from pathlib import Path

import pytest

import _tarvex_testing as testing

SCRIPT = Path(__file__).resolve().parents[1] / "benchmarks" / "bench.py"


@pytest.mark.slow
def test_progress_goes_to_stderr_and_the_report_stays_clean(tmp_path):
    # Sizes with few calls per round, so that the run takes a second or two.
    written = tmp_path / "bench.json"
    done = subprocess.run(
        [sys.executable, str(SCRIPT), "--sizes", "1000", "2000", "--json", str(written)],
        capture_output=True,
        text=True,
        check=True,
        timeout=300,
    )

    report = done.stdout.splitlines()
    assert report[0].startswith("CPU: ")
    assert report[1] == f"SIMD path: {testing.best_path()}"
    assert "| n | implementation | ns/quartic | × floor |" in report
    assert not [line for line in report if line.startswith("[")], done.stdout

    progress = done.stderr.splitlines()
    stamped = [re.fullmatch(r"\[(\d\d):(\d\d\.\d)\] (.*)", line) for line in progress]
    assert all(stamped), done.stderr
    messages = [match.group(3) for match in stamped]
    for n, size in (("1,000", 1), ("2,000", 2)):
        label = f"n = {n} (size {size} of 2)"
        assert f"{label}: making the batches" in messages
        assert f"{label}: round 1 of 10" in messages
        assert f"{label}: round 10 of 10" in messages
    assert messages[-1] == "done"
    elapsed = [60 * int(match.group(1)) + float(match.group(2)) for match in stamped]
    assert elapsed == sorted(elapsed)

    rows = json.loads(written.read_text())["rows"]
    assert {row["n"] for row in rows} == {1000, 2000}


@pytest.mark.parametrize(
    "processor, machine, want",
    [("AMD64 Family 23", "x86_64", "AMD64 Family 23"), ("", "x86_64", "x86_64"), ("", "", "unknown")],
)
def test_cpu_name_falls_back_to_the_platform_without_proc_cpuinfo(monkeypatch, processor, machine, want):
    bench = runpy.run_path(str(SCRIPT))
    cpu_name = bench["cpu_name"]

    def no_cpuinfo(*args, **kwargs):
        raise FileNotFoundError("/proc/cpuinfo")

    monkeypatch.setattr(builtins, "open", no_cpuinfo)
    monkeypatch.setattr(platform, "processor", lambda: processor)
    monkeypatch.setattr(platform, "machine", lambda: machine)
    assert cpu_name() == want

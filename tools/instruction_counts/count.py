"""Instructions per quartic of each pass of a path's tile, counted on the
emitted aarch64 code as qemu-user runs it.

    python tools/instruction_counts/count.py EXECUTABLE TRACE PATH CARDANO TRIG

EXECUTABLE is run_path.cpp linked without PIE and with -g; TRACE the log of
`qemu-aarch64 -d in_asm,exec,nochain` running it on PATH (run.sh does both).
qemu translates the guest code block by block and, with chaining off, logs
every execution of a block: each block's instructions (in_asm) times its
executions (exec) is how many times each instruction of the emitted code
ran. Only the instructions of the path's tile loop (solve_range_PATH) are
counted. Each is attributed to the innermost of its inlined callers that
is a pass of the tile (addr2line -i on the -g build), and the passes are
grouped into the stages below: the portable passes of select_roots.h and
reduce_cubics.h for baseline, those of vector_tile.h for neon. A stage that
runs on one branch's packed run only is divided by that branch's quartics
(CARDANO and TRIG, which run_path prints), every other by all of them.
"""

import collections
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# (function, the source text of the line from which the rule holds, or None
# for the whole function, stage). Rules with a marker split a function at
# the first line holding it.
RULES = [
    # The portable passes (select_roots.h, reduce_cubics.h).
    ("reduce_cubics", None, "reduce"),
    ("prepare_branches", None, "prepare"),
    ("is_finite", None, "prepare"),
    ("pack_branches", None, "pack"),
    ("pad_run", None, "pack"),
    ("evaluate_branches", None, "pack"),
    ("evaluate_branches", "for (std::int32_t j = 0; j < cardano_count; ++j)", "cube roots"),
    ("evaluate_branches", "for (std::int32_t j = 0; j < trig_count; ++j)", "trigonometric"),
    ("unpack_branches", None, "unpack"),
    ("choose_minima", None, "choose"),
    ("compare_exchange@select_roots.h", None, "choose"),
    # The vector tile (vector_tile.h).
    ("monic_vectors", None, "reduce"),
    ("load_coefficients", None, "reduce"),
    ("add", None, "reduce"),  # TameBounds, CoefficientExtremes
    ("add_partial", None, "reduce"),
    ("all_tame", None, "reduce"),
    ("bounds", None, "reduce"),  # CoefficientExtremes
    ("TameBounds", None, "reduce"),
    ("CoefficientExtremes", None, "reduce"),
    ("whole_pairs", None, "other"),
    ("clear_unpacked_results", None, "other"),
    ("prepare_portable", None, "other"),
    ("VectorScratch", None, "other"),
    ("reduce_and_pack", None, "reduce"),
    ("reduce_and_pack", "// Past each run's end", "pack"),
    ("reduce_and_pack_fused", None, "reduce"),
    ("reduce_then_pack", None, "reduce"),
    ("reduce_into_scratch", None, "reduce"),
    ("reduce_vectors", None, "reduce"),
    ("reduce_and_pack_vectors", None, "reduce"),
    ("pack_vector", None, "reduce"),
    ("pack_vector", "const int live_mask", "pack"),
    ("evaluate", None, "trigonometric"),
    ("evaluate", "for (std::int32_t i = 0; i < cardano_count; i += 2 * lanes)", "cube roots"),
    ("evaluate", "for (std::int32_t j = 0; j < trig_count; j += 2 * lanes)", "trigonometric"),
    ("cosines_of_angles", None, "trigonometric"),
    ("three_root_minimum", None, "trigonometric"),
    ("compare_exchange@vector_tile.h", None, "trigonometric"),
    ("unpack_and_choose", None, "unpack and choose"),
]
FILES = ["tiles/vector_tile.h", "tiles/select_roots.h", "tiles/reduce_cubics.h"]
PER_BRANCH = {"cube roots": "cardano", "trigonometric": "trig"}
ORDER = ["reduce", "prepare", "pack", "cube roots", "trigonometric", "unpack", "choose", "unpack and choose"]


def marker_lines():
    """function -> sorted [(first line, stage)] from RULES and the sources."""
    sources = {f: (ROOT / "solver" / f).read_text().splitlines() for f in FILES}
    table = collections.defaultdict(list)
    for function, marker, stage in RULES:
        if marker is None:
            table[function].append((0, stage))
            continue
        lines = [i + 1 for f in sources.values() for i, text in enumerate(f) if marker in text]
        if not lines:
            raise SystemExit(f"marker not found: {marker!r}")
        table[function].append((lines[0], stage))
    return {k: sorted(v) for k, v in table.items()}


def executed(trace):
    """address -> times the instruction there ran."""
    blocks = {}  # block start -> instruction addresses
    runs = collections.Counter()
    current = None
    with open(trace, errors="replace") as f:
        for line in f:
            if line.startswith("IN:"):
                current = []
                continue
            if current is not None:
                m = re.match(r"0x([0-9a-f]+):", line)
                if m:
                    current.append(int(m.group(1), 16))
                    continue
                if current:
                    blocks[current[0]] = current
                current = None
            if line.startswith("Trace "):
                m = re.search(r"\[[0-9a-f]+/([0-9a-f]+)/", line)
                if m:
                    runs[int(m.group(1), 16)] += 1
    counts = collections.Counter()
    for start, n in runs.items():
        for address in blocks.get(start, []):
            counts[address] += n
    return counts


def function_range(executable, name):
    out = subprocess.run(
        ["aarch64-linux-gnu-nm", "-C", "-S", executable], capture_output=True, text=True, check=True
    ).stdout
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4 and parts[3].endswith(
            f"solve_range_{name}(int, int, float const*, float const*, float const*, float const*, float*)"
        ):
            start, size = int(parts[0], 16), int(parts[1], 16)
            return start, start + size
    raise SystemExit(f"no solve_range_{name} in {executable}")


def attribute(executable, addresses, markers):
    out = subprocess.run(
        ["aarch64-linux-gnu-addr2line", "-a", "-f", "-i", "-C", "-e", executable]
        + [f"{a:#x}" for a in addresses],
        capture_output=True,
        text=True,
        check=True,
    ).stdout.splitlines()
    frames = collections.defaultdict(list)
    current = None
    for line in out:
        if re.match(r"^0x[0-9a-f]+$", line):
            current = int(line, 16)
        else:
            frames[current].append(line)
    stage_of = {}
    for a in addresses:
        lines = frames[a]
        stage_of[a] = "other"  # the tile loop around the passes, the overflow screen
        for k in range(0, len(lines) - 1, 2):
            name, place = lines[k], lines[k + 1]
            source = next((f for f in FILES if f in place), None)
            if source is None:
                continue
            name = re.sub(r"\(.*", "", name)
            while "<" in name:
                name = re.sub(r"<[^<>]*>", "", name)
            name = name.split("::")[-1]
            key = f"{name}@{source.split('/')[-1]}"
            rules = markers.get(key) or markers.get(name)
            if rules is None:
                stage_of[a] = f"other ({name})"
                break
            line_no = int(re.sub(r"\D.*", "", place.rsplit(":", 1)[-1]) or 0)
            stage_of[a] = [stage for first, stage in rules if first <= line_no][-1]
            break
    return stage_of


def main():
    executable, trace, path, cardano, trig = sys.argv[1:6]
    quartics = {"all": int(cardano) + int(trig), "cardano": int(cardano), "trig": int(trig)}
    lo, hi = function_range(executable, path)
    counts = {a: n for a, n in executed(trace).items() if lo <= a < hi}
    stage_of = attribute(executable, sorted(counts), marker_lines())
    per_stage = collections.Counter()
    for a, n in counts.items():
        per_stage[stage_of[a]] += n
    total = sum(per_stage.values())
    print(
        f"{path}: {total / quartics['all']:.1f} instructions per quartic in all "
        f"({quartics['all']} quartics, {quartics['cardano']} Cardano, {quartics['trig']} trigonometric)"
    )
    for stage in ORDER + sorted(s for s in per_stage if s not in ORDER):
        if stage not in per_stage:
            continue
        branch = PER_BRANCH.get(stage, "all")
        per = per_stage[stage] / quartics[branch]
        of = {"all": "quartic", "cardano": "Cardano quartic", "trig": "trigonometric quartic"}[branch]
        print(f"  {stage:18s} {per:7.1f} per {of}   ({per_stage[stage] / quartics['all']:.1f} per quartic)")


if __name__ == "__main__":
    main()

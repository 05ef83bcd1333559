"""Times commands in turn, round by round (A B C, B C A, ...), and prints
each one's median, quartiles and range, the ratios against the goals and the
tool's peak memory. On a shared machine the load drifts within seconds: in
turn, every command meets the same drift, where runs back to back would each
meet their own.

Usage: write_races.py WORK FLOOR MODULE LABEL=CORVANE...
WORK holds the files made by write_vs_peers.sh; FLOOR is whole_file_floor,
MODULE module_write (CorvaneWrite called by a host).
CORVANE_BENCH_RUNS sets the rounds of the 10-minute race (15), and
CORVANE_BENCH_SHORT_RUNS those of the 1-second race (200).
CORVANE_BENCH_ORDER=back-to-back runs each command's rounds one after the
other instead, only to show how far that misleads.
"""

import os
import shutil
import statistics
import sys
import time

WARMUP_ROUNDS = 2


def run_once(argv, stdout_path=None):
    """Wall seconds and peak resident bytes of one run of argv. The peak is
    at least this process's own size, which the child held until its exec."""
    actions = []
    if stdout_path:
        flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
        actions.append((os.POSIX_SPAWN_OPEN, 1, stdout_path, flags, 0o644))
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed ({os.waitstatus_to_exitcode(status)}): {' '.join(argv)}")
    return elapsed, usage.ru_maxrss * 1024


def race(commands, rounds):
    """{label: ([seconds], [peak bytes])}, in the order CORVANE_BENCH_ORDER names."""
    results = {label: ([], []) for label, *_ in commands}
    order = os.environ.get("CORVANE_BENCH_ORDER", "in-turn")
    if order == "in-turn":
        # Each round starts one command later, so that each follows every
        # other equally often: a run pays for the one before it (the
        # writeback of its output, the memory it left behind).
        schedule = [
            commands[(start + step) % len(commands)]
            for start in range(WARMUP_ROUNDS + rounds)
            for step in range(len(commands))
        ]
    elif order == "back-to-back":
        schedule = [command for command in commands for _ in range(WARMUP_ROUNDS + rounds)]
    else:
        sys.exit(f"CORVANE_BENCH_ORDER is in-turn or back-to-back, not {order}")
    seen = dict.fromkeys(results, 0)
    for label, argv, stdout_path in schedule:
        elapsed, peak = run_once(argv, stdout_path)
        seen[label] += 1
        if seen[label] > WARMUP_ROUNDS:
            results[label][0].append(elapsed)
            results[label][1].append(peak)
    return results


def report(title, results):
    order = os.environ.get("CORVANE_BENCH_ORDER", "in-turn")
    rounds = len(next(iter(results.values()))[0])
    print(f"\n== {title}: {rounds} rounds, {order}")
    print(f"{'':10s} {'median':>9s} {'q1':>9s} {'q3':>9s} {'min':>9s} {'max':>9s}")
    for label, (times, _) in results.items():
        q1, median, q3 = statistics.quantiles(times, n=4, method="inclusive")
        cells = " ".join(f"{value * 1000:6.1f} ms" for value in (median, q1, q3, min(times), max(times)))
        print(f"{label:10s} {cells}")
    return {label: statistics.median(times) for label, (times, _) in results.items()}


def ratio(name, value, goal, met):
    verdict = "met" if met else "missed"
    print(f"{name:24s} {value:6.2f}x  (goal: {goal}: {verdict})")


def main():
    work, floor, module, *tools = sys.argv[1:]
    tools = [tool.split("=", 1) for tool in tools]
    os.chdir(work)
    sox, ffmpeg, cat = (shutil.which(name) for name in ("sox", "ffmpeg", "cat"))

    rounds = int(os.environ.get("CORVANE_BENCH_RUNS", "15"))
    commands = [(label, [tool, "write", "a.wav", "b.wav", f"out-{label}.wav"], None) for label, tool in tools]
    commands += [
        ("sox", [sox, "-m", "a.wav", "b.wav", "out-sox.wav"], None),
        ("ffmpeg", [ffmpeg, "-y", "-loglevel", "error", "-i", "a.wav", "-i", "b.wav",
                    "-filter_complex", "amix=inputs=2:duration=first", "out-ffmpeg.wav"], None),
        ("floor", [floor, "a.wav", "b.wav", "out-floor.wav"], None),
        ("module", [module, "a.wav", "b.wav", "out-module.wav"], None),
        # Both read, the first written through a temporary, in a small buffer.
        ("cat", ["/bin/sh", "-c", "cat b.wav >/dev/null && cat a.wav >out-cat.tmp && mv out-cat.tmp out-cat.wav"],
         None),
    ]
    results = race(commands, rounds)
    medians = report("two 10-minute 16-bit mono files", results)
    inputs = os.path.getsize("a.wav") + os.path.getsize("b.wav")
    for label, _ in tools:
        for peer in ("sox", "ffmpeg"):
            value = medians[peer] / medians[label]
            ratio(f"{peer} / {label}", value, "at least 3x", value >= 3)
        print(f"{label + ' / floor':24s} {medians[label] / medians['floor']:6.2f}x")
        print(f"{label + ' / atomic cat':24s} {medians[label] / medians['cat']:6.2f}x")
        peak = statistics.median(results[label][1])
        print(f"{label} peak memory {peak / 2**20:.1f} MiB for {inputs / 2**20:.1f} MiB of input "
              f"({peak / inputs:.2f}x)")
    value = medians["module"] / medians["floor"]
    ratio("module / floor", value, "at most 0.6x", value <= 0.6)

    rounds = int(os.environ.get("CORVANE_BENCH_SHORT_RUNS", "200"))
    commands = [(label, [tool, "write", "c.wav", "d.wav", f"short-{label}.wav"], None) for label, tool in tools]
    # --convert that converts nothing: it loads no library, so it costs what the plain write does.
    commands += [(f"{label}+convert", [tool, "write", "--convert", "c.wav", "d.wav", f"short-{label}-convert.wav"], None)
                 for label, tool in tools]
    commands += [
        ("sox", [sox, "-m", "c.wav", "d.wav", "short-sox.wav"], None),
        ("cat", [cat, "c.wav", "d.wav"], "short-cat.wav"),
    ]
    medians = report("two 1-second 16-bit stereo files", race(commands, rounds))
    for label in [name for label, _ in tools for name in (label, f"{label}+convert")]:
        value = medians[label] / medians["sox"]
        ratio(f"{label} / sox", value, "at most 0.6x", value <= 0.6)
        print(f"{label + ' / cat':24s} {medians[label] / medians['cat']:6.2f}x")


if __name__ == "__main__":
    main()

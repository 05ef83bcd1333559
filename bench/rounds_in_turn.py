"""The Python benchmarks' rounds in turn: each round starts one command
later, so that each follows every other equally often (a run pays for the
one before it), and the median of each."""

import statistics
import time


def in_turn(commands: dict, fresh, rounds: int) -> dict:
    """{name: median seconds} of `rounds` runs of each callable of
    `commands`, with `fresh()` before each run."""
    times = {name: [] for name in commands}
    names = list(commands)
    for round_ in range(rounds):
        for name in names[round_ % len(names):] + names[: round_ % len(names)]:
            fresh()
            start = time.perf_counter()
            commands[name]()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(values) for name, values in times.items()}

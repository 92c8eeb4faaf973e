#!/usr/bin/env python3
"""Replays a finished ninja build on a given number of idle cores.

Each step takes the time ninja logged for it; steps start in the order ninja started them, as soon
as their inputs are built and a core is free. A build measured on a loaded machine, at a lower -j,
thus gives an estimate of its wall time on an idle one, and the longest chain of steps shows what
bounds it.

usage: replay.py BUILD_DIR [CORES]   (run after a full build from clean in BUILD_DIR)
"""
import heapq
import re
import subprocess
import sys


def read_log(build_dir):
    """Output -> (start, end) in seconds, from the last run that built it."""
    steps = {}
    with open(f"{build_dir}/.ninja_log") as log:
        for line in log:
            if line.startswith("#"):
                continue
            start, end, _, output, _ = line.rstrip("\n").split("\t")
            steps[output] = (int(start) / 1000, int(end) / 1000)
    return steps


def read_graph(build_dir):
    """The build's steps as (outputs, inputs) pairs, order-only inputs included."""
    dot = subprocess.run(["ninja", "-C", build_dir, "-t", "graph", "all"], check=True,
                         capture_output=True, text=True).stdout
    labels, rules = {}, set()
    outputs, inputs = {}, {}
    for line in dot.splitlines():
        node = re.match(r'"(\w+)" \[label="(.*?)"(, shape=ellipse)?\]$', line)
        if node:
            labels[node.group(1)] = node.group(2)
            if node.group(3):
                rules.add(node.group(1))
            continue
        arrow = re.match(r'"(\w+)" -> "(\w+)"( \[label=" (.*?)"\])?', line)
        if not arrow:
            continue
        source, target, direct = arrow.group(1), arrow.group(2), arrow.group(3)
        if direct:  # one input, one output: the step has no node of its own
            step = (source, target)
            outputs.setdefault(step, []).append(target)
            inputs.setdefault(step, []).append(source)
        elif source in rules:
            outputs.setdefault(source, []).append(target)
        else:
            inputs.setdefault(target, []).append(source)
    # ninja leaves unlabelled the outputs of a step it reached through another of them.
    def named(nodes):
        return [labels[n] for n in nodes if n in labels]
    return [(named(outputs[s]), named(inputs.get(s, []))) for s in outputs]


def replay(build_dir, cores):
    log = read_log(build_dir)
    steps = read_graph(build_dir)
    producer = {}
    for index, (outs, _) in enumerate(steps):
        for out in outs:
            producer[out] = index
    duration, started = [], []
    for outs, _ in steps:
        times = [log[o] for o in outs if o in log]
        duration.append(max((e - s for s, e in times), default=0.0))
        started.append(min((s for s, _ in times), default=0.0))
    waiting = [sum(1 for i in ins if i in producer) for _, ins in steps]
    users = [[] for _ in steps]
    for index, (_, ins) in enumerate(steps):
        for i in ins:
            if i in producer:
                users[producer[i]].append(index)

    ready = [(started[s], s) for s in range(len(steps)) if waiting[s] == 0]
    heapq.heapify(ready)
    running, now, free = [], 0.0, cores
    finish, chain = [0.0] * len(steps), [None] * len(steps)
    while ready or running:
        while ready and (free > 0 or duration[ready[0][1]] == 0):
            _, step = heapq.heappop(ready)
            if duration[step] > 0:
                free -= 1
            heapq.heappush(running, (now + duration[step], step))
        now, step = heapq.heappop(running)
        if duration[step] > 0:
            free += 1
        finish[step] = now
        for user in users[step]:
            waiting[user] -= 1
            if chain[user] is None or finish[chain[user]] < now:
                chain[user] = step
            if waiting[user] == 0:
                heapq.heappush(ready, (started[user], user))

    last = max(range(len(steps)), key=lambda s: finish[s])
    print(f"{sum(duration):.0f} s of steps, replayed on {cores} cores: {finish[last]:.0f} s wall")
    print("the chain that ended last (step end, duration, output):")
    path = []
    while last is not None:
        if duration[last] > 0:
            path.append(last)
        last = chain[last]
    for step in reversed(path):
        print(f"  {finish[step]:7.1f} {duration[step]:6.1f}  {steps[step][0][0]}")


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[-1])
    replay(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 8)
